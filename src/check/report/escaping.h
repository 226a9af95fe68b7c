// How the report shows names and paths that may hold anything a file
// system allows: control characters and bytes that are not UTF-8 made
// visible, so that a line of the report is one line and can be read back.
#ifndef NMGUARD_CHECK_REPORT_ESCAPING_H_
#define NMGUARD_CHECK_REPORT_ESCAPING_H_

#include <string>
#include <string_view>

namespace nmguard {

// Returns false for a control character (C0, DEL, C1), which has no glyph.
bool hasGlyph(char32_t c);

// Appends `c` as two upper-case hex digits after `prefix`.
void appendHexByte(std::string& out, unsigned char c, const char* prefix);

// Returns true for a byte that appendDisplayName copies as it is:
// printable ASCII but the backslash.
inline bool shownAsItIs(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '\\';
}

// Appends `name` for a terminal: printable text as it is; a backslash as
// "\\", control characters and bytes that are not valid UTF-8 as "\xHH".
void appendDisplayName(std::string& out, std::string_view name);

// Appends the system's path `path` (a start directory, or a directory as
// walked) as appendDisplayName appends a name, but with each separator of
// the platform (kPathSeparator) as it is: on Windows a backslash.
void appendDisplayPath(std::string& out, std::string_view path);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_REPORT_ESCAPING_H_
