/*
 * Converts between UTF-8 bytes and code points, and finds combining marks. Decoding takes the
 * length from the lead byte, checks that the bytes are there and are continuations, and only then
 * assembles the value, refusing second bytes that would make it overlong, a surrogate or too
 * large. Encoding picks the shortest form by range and checks nothing else.
 */
#include "rules/utf8.h"

namespace nmguard {
namespace {

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// `cp` is written only on success; on 0 it keeps the caller's value.
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b0 = at(0);
  const std::size_t length = utf8SequenceLength(b0);
  // Must come before at(k) reads further bytes: a sequence cut off by the end of `s` stops here.
  if (length == 0 || s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (!isContinuation(at(k))) return 0;
  }
  switch (length) {
    case 1:
      cp = b0;
      return 1;
    case 2:
      // For example 0xC3 0xB6: 0x03 << 6 is 0xC0, and with 0x36 that gives U+00F6.
      cp = (char32_t{b0} & 0x1F) << 6 | (at(1) & 0x3F);
      return 2;
    case 3:
      // E0 9F BF would give U+07FF, which fits in two bytes.
      if (b0 == 0xE0 && at(1) < 0xA0) return 0;  // overlong
      // ED A0 80 would give U+D800, the first surrogate.
      if (b0 == 0xED && at(1) > 0x9F) return 0;  // surrogate
      cp = (char32_t{b0} & 0x0F) << 12 | (char32_t{at(1)} & 0x3F) << 6 | (at(2) & 0x3F);
      return 3;
    default:
      if (b0 == 0xF0 && at(1) < 0x90) return 0;  // overlong
      if (b0 == 0xF4 && at(1) > 0x8F) return 0;  // beyond U+10FFFF
      cp = (char32_t{b0} & 0x07) << 18 | (char32_t{at(1)} & 0x3F) << 12 |
           (char32_t{at(2)} & 0x3F) << 6 | (at(3) & 0x3F);
      return 4;
  }
}

std::size_t encodeUtf8(char32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void appendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  // encodeUtf8 fills `bytes` while the arguments are evaluated, before append reads them.
  out.append(bytes, encodeUtf8(cp, bytes));
}

bool isCombiningMark(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

bool holdsCombiningMark(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = decodeUtf8(text, i, c);
    if (n == 0) {
      // Moves on by one byte only, since the next byte may start a valid sequence.
      ++i;
      continue;
    }
    if (isCombiningMark(c)) return true;
    i += n;
  }
  return false;
}

}  // namespace nmguard
