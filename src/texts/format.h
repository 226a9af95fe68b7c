// printf-style formatting of the program's texts, with the program's own
// rounding of decimals.
#ifndef NMGUARD_TEXTS_FORMAT_H_
#define NMGUARD_TEXTS_FORMAT_H_

#include <cstddef>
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

// Reads `text` as a decimal number without sign, leading zero or anything
// else around it, as this program writes numbers into files; false when it
// is not one or does not fit.
bool parseDecimal(std::string_view text, std::uint64_t& out);

// The character set a terminal shows: UTF-8, or one byte per character
// (code page 850, Latin-1, ASCII and the like).
enum class TerminalCharset { Utf8, SingleByte };

// Returns the character set for a codeset name as the platform gives it
// ("UTF-8", "utf8", ..., compared without regard to case): Utf8 for the
// spellings of UTF-8, SingleByte for anything else, the empty name included.
TerminalCharset terminalCharsetOf(std::string_view codeset);

// How names and paths (the %s arguments) go to a stream: unchanged into
// files and pipes; on a terminal with every character that would act as a
// control character shown as '?', judged by the terminal's character set.
enum class NameFilter { Unchanged, TerminalUtf8, TerminalSingleByte };

// How one stream gets the program's texts and the names in them.
struct StreamForm {
  TextEncoding texts;
  NameFilter names;
};

// Returns the form of a stream in a build whose texts go out as
// `buildEncoding`: files and pipes (`terminal` false) get the build's bytes.
// A terminal gets names filtered for `charset`, and, unless the build writes
// UTF-8 everywhere, the texts in `charset` with the build's CR LF kept.
StreamForm streamFormFor(TextEncoding buildEncoding, bool terminal, TerminalCharset charset);

// Appends `bytes` to `out` as `filter` says. TerminalUtf8: every valid UTF-8
// sequence is copied but a C0 control (U+0000-U+001F), DEL and a C1 control
// (U+0080-U+009F) become '?', and so does each byte that is not part of a
// valid sequence. TerminalSingleByte: every byte 0x00-0x1F and 0x7F-0x9F
// becomes '?'. Unchanged: copied as they are.
void appendName(std::string& out, std::string_view bytes, NameFilter filter);

// Appends `format` with its conversions (%d, %s, %[width].[precision]f, %%)
// filled from `args`, in order. The literal parts of `format` (UTF-8, '\n'
// line ends) are encoded as `form.texts` says; %s arguments go through
// appendName with `form.names`. A conversion without a matching argument
// writes nothing.
void appendFormatted(std::string& out, std::string_view format, StreamForm form,
                     std::initializer_list<TextArg> args);

// Appends as above with %s arguments copied as they are, as into a file.
void appendFormatted(std::string& out, std::string_view format, TextEncoding encoding,
                     std::initializer_list<TextArg> args);

// The two above, with the `count` arguments at `args`.
void appendFormatted(std::string& out, std::string_view format, StreamForm form,
                     const TextArg* args, std::size_t count);
void appendFormatted(std::string& out, std::string_view format, TextEncoding encoding,
                     const TextArg* args, std::size_t count);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_FORMAT_H_
