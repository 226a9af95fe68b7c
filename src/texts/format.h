// printf-style formatting of the program's texts, with the program's own
// rounding of decimals.
#ifndef NMGUARD_TEXTS_FORMAT_H_
#define NMGUARD_TEXTS_FORMAT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "texts/texts.h"

namespace nmguard {

// One argument of a text.
struct TextArg {
  enum class Kind { Integer, Real, Bytes };
  Kind kind;
  std::int64_t integer;
  double real;
  std::string_view bytes;
};

// Returns an argument for %d.
inline TextArg integerArg(std::int64_t v) {
  return {TextArg::Kind::Integer, v, 0.0, {}};
}
// Returns an argument for %.3f or %6.2f.
inline TextArg realArg(double v) {
  return {TextArg::Kind::Real, 0, v, {}};
}
// Returns an argument for %s; its bytes are copied unchanged.
inline TextArg bytesArg(std::string_view v) {
  return {TextArg::Kind::Bytes, 0, 0.0, v};
}

// Appends `value` with `decimals` digits after the point, padded with spaces
// on the left to at least `width` characters. A value exactly halfway between
// two results is rounded away from zero (0.0625 -> "0.063").
void appendFixed(std::string& out, double value, int decimals, int width = 0);

// Returns `value` formatted as appendFixed does.
std::string formatFixed(double value, int decimals, int width = 0);

// Appends `format` with its conversions (%d, %s, %[width].[precision]f, %%)
// filled from `args`, in order. The literal parts of `format` (UTF-8, '\n'
// line ends) are encoded as `encoding` says; %s arguments are copied as they
// are. A conversion without a matching argument writes nothing.
void appendFormatted(std::string& out, std::string_view format, TextEncoding encoding,
                     std::initializer_list<TextArg> args);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_FORMAT_H_
