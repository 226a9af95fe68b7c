#include "check/report/escaping.h"

#include "rules/codepage850.h"
#include "texts/path_separator.h"

namespace nmguard {

// Control characters (C0, DEL, C1) have no glyph to show.
bool hasGlyph(char32_t c) {
  return c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
}

void appendHexByte(std::string& out, unsigned char c, const char* prefix) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += prefix;
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

void appendDisplayName(std::string& out, std::string_view name) {
  // Most names are plain ASCII throughout: one look at each byte, one copy.
  std::size_t start = 0;
  while (start < name.size() && shownAsItIs(static_cast<unsigned char>(name[start])))
    ++start;
  out.append(name.substr(0, start));
  for (std::size_t i = start; i < name.size();) {
    // Most names are plain ASCII: copy such runs whole.
    std::size_t plain = i;
    while (plain < name.size() && shownAsItIs(static_cast<unsigned char>(name[plain])))
      ++plain;
    out.append(name.substr(i, plain - i));
    i = plain;
    if (i == name.size()) break;
    const auto c = static_cast<unsigned char>(name[i]);
    const std::size_t n = validUtf8Length(name, i);
    if (c == '\\') {
      out += "\\\\";
    } else if (n == 0 || c < 0x20 || c == 0x7F) {
      appendHexByte(out, c, "\\x");
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) {
      // C1 controls: shown as their two bytes.
      appendHexByte(out, c, "\\x");
      appendHexByte(out, static_cast<unsigned char>(name[i + 1]), "\\x");
    } else {
      out.append(name.substr(i, n));
    }
    i += n == 0 ? 1 : n;
  }
}

void appendDisplayPath(std::string& out, std::string_view path) {
  // On POSIX the separator is '/', which appendDisplayName leaves as it is;
  // on Windows no name holds a backslash, so one in a path is a separator.
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find(kPathSeparator, start);
    appendDisplayName(out, path.substr(start, end - start));
    if (end == std::string_view::npos) return;
    out += kPathSeparator;
    start = end + 1;
  }
}

}  // namespace nmguard
