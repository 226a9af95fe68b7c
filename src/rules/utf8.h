// The one reading and writing of UTF-8 that names and texts share. A byte
// that does not start a valid sequence (a stray continuation byte, a
// truncated, overlong or surrogate sequence, a value past U+10FFFF) is never
// taken as part of a character; what a caller makes of it is its own rule.
#ifndef NMGUARD_RULES_UTF8_H_
#define NMGUARD_RULES_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace nmguard {

// Returns how many bytes a UTF-8 sequence with the lead byte `lead` has,
// 1 to 4, or 0 for a byte that leads none (a continuation byte, 0xC0, 0xC1,
// 0xF5 and above).
std::size_t utf8SequenceLength(unsigned char lead);

// Decodes the UTF-8 sequence that starts at s[i] (i < s.size()). Returns its
// length, 1 to 4, and sets `cp` to its code point; returns 0 when the byte at s[i] does
// not start a valid sequence (a stray continuation byte, truncated, overlong,
// a surrogate or beyond U+10FFFF).
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp);

// Puts the UTF-8 encoding of `cp` (at most U+10FFFF) into `out` and returns
// its length in bytes.
std::size_t encodeUtf8(char32_t cp, char out[4]);

// Appends the UTF-8 encoding of `cp` (at most U+10FFFF) to `out`.
void appendUtf8(std::string& out, char32_t cp);

// Returns true for a mark that combines with the letter before it (the
// combining blocks): cutting between the two would leave a letter that was
// never in the name.
bool isCombiningMark(char32_t c);

// Returns true when `text` holds a combining mark: a letter spelled
// decomposed (NFD), which prints as its precomposed twin does.
bool holdsCombiningMark(std::string_view text);

// Returns the length of the valid UTF-8 sequence at text[i] (i < text.size()),
// or 0 when the byte there does not start one.
inline std::size_t validUtf8Length(std::string_view text, std::size_t i) {
  char32_t cp = 0;
  return decodeUtf8(text, i, cp);
}

}  // namespace nmguard

#endif  // NMGUARD_RULES_UTF8_H_
