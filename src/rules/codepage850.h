// Code page 850, the code page the name rules and the program's texts are
// defined in, and the mapping of the platform's UTF-8 names onto it.
#ifndef NMGUARD_RULES_CODEPAGE850_H_
#define NMGUARD_RULES_CODEPAGE850_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "rules/utf8.h"

namespace nmguard {

// Returns the code page 850 byte (0 to 255) for a Unicode code point, or -1
// when code page 850 has no character for it. 0 to 0x7F map to themselves.
int codePointToCp850(char32_t codePoint);

// Returns the Unicode code point that the code page 850 byte stands for.
char32_t cp850ToCodePoint(unsigned char byte);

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
