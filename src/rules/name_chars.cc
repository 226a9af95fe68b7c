/*
 * Splits a name into characters in one pass, keeping the byte offset and size of each; a byte that
 * does not decode becomes a character of its own instead of an error. decodeName and readChars
 * share that pass: the first refills the caller's storage, the second returns a new vector.
 */
#include "rules/name_chars.h"

#include <algorithm>

#include "rules/utf8.h"

namespace nmguard {
namespace {

NameChar readChar(std::string_view s, std::size_t i) {
  char32_t value = 0;
  const std::size_t size = decodeUtf8(s, i, value);
  // The size of 1 keeps the caller's scan moving past a byte that does not decode.
  if (size == 0) return {static_cast<unsigned char>(s[i]), i, 1, true};
  return {value, i, size, false};
}

void readCharsInto(std::string_view s, std::vector<NameChar>& chars) {
  // At most one character per byte: sized once, cut to what was read.
  chars.resize(s.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const auto b = static_cast<unsigned char>(s[i]);
    chars[n] = b < 0x80 ? NameChar{b, i, 1, false} : readChar(s, i);
    i += chars[n].size;
  }
  chars.resize(n);
}

}  // namespace

void decodeName(std::string_view name, DecodedName& out) {
  out.bytes = name;
  readCharsInto(name, out.chars);
  // Equal counts alone do not prove ASCII, since a lone 0xFF is also one byte and one character;
  // unequal counts spare the second scan.
  out.ascii = out.chars.size() == name.size() && isAscii(name);
}

std::vector<NameChar> readChars(std::string_view s) {
  std::vector<NameChar> chars;
  chars.reserve(s.size());
  readCharsInto(s, chars);
  return chars;
}

bool isAscii(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return (c & 0x80) != 0; });
}

std::size_t firstWideCharacter(const std::vector<NameChar>& chars) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (isWideCharacter(chars[i])) return i;
  }
  return chars.size();
}

}  // namespace nmguard
