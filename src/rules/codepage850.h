// Code page 850, the code page the name rules and the program's texts are
// defined in, and the mapping of the platform's UTF-8 names onto it.
#ifndef NMGUARD_RULES_CODEPAGE850_H_
#define NMGUARD_RULES_CODEPAGE850_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace nmguard {

// Returns the code page 850 byte (0 to 255) for a Unicode code point, or -1
// when code page 850 has no character for it. 0 to 0x7F map to themselves.
int codePointToCp850(char32_t codePoint);

// Returns the Unicode code point that the code page 850 byte stands for.
char32_t cp850ToCodePoint(unsigned char byte);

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

// Maps a file name as the file system gives it (UTF-8) to code page 850,
// one byte per character, into `out` (replacing its contents). A letter
// followed by U+0308 COMBINING DIAERESIS is composed first; a byte that is not
// part of a valid UTF-8 sequence is taken as the code page 850 byte it is.
// Returns false when the name holds a character code page 850 cannot hold; `out`
// is then unspecified. The result is never longer than `utf8`.
bool mapNameToCp850(std::string_view utf8, std::string& out);

// Appends `utf8` to `out` with every character re-encoded in code page 850.
// For the program's own texts, which are all representable; a character that
// is not becomes '?'.
void appendTextCp850(std::string& out, std::string_view utf8);

// Returns `utf8` re-encoded as appendTextCp850 does.
std::string encodeTextCp850(std::string_view utf8);

}  // namespace nmguard

#endif  // NMGUARD_RULES_CODEPAGE850_H_
