#include "rules/windows_names.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "rules/disc_formats.h"
#include "rules/joliet.h"

namespace nmguard {
namespace {

// The device names of Microsoft's "Naming Files, Paths, and Namespaces"
// (learn.microsoft.com/windows/win32/fileio/naming-a-file, Naming
// Conventions): CON, PRN, AUX, NUL, COM1..COM9 and LPT1..LPT9, and COM and
// LPT followed by a superscript one, two or three (U+00B9, U+00B2, U+00B3),
// in any case, alone or followed immediately by an extension (NUL.txt and
// NUL.tar.gz are both NUL). COM0 and LPT0 were on that page for a while and
// were taken off again: Windows opens them as files. The page names no
// trailing spaces before the extension, so "con .txt" is not reserved here.
constexpr std::string_view kPlainDevices[] = {"CON", "PRN", "AUX", "NUL"};
// Windows takes the Latin-1 superscripts for digits here; as UTF-8 they are
// two bytes each.
constexpr std::string_view kSuperscriptDigits[] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(std::string_view text, std::string_view upperCase) {
  if (text.size() != upperCase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (upper(text[i]) != upperCase[i]) return false;
  return true;
}

bool isDeviceName(std::string_view base) {
  const auto isBase = [base](std::string_view device) { return equalsIgnoringCase(base, device); };
  if (std::any_of(std::begin(kPlainDevices), std::end(kPlainDevices), isBase)) return true;
  if (base.size() < 4) return false;
  const std::string_view prefix = base.substr(0, 3);
  if (!equalsIgnoringCase(prefix, "COM") && !equalsIgnoringCase(prefix, "LPT")) return false;
  const std::string_view number = base.substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  return std::find(std::begin(kSuperscriptDigits), std::end(kSuperscriptDigits), number) !=
         std::end(kSuperscriptDigits);
}

bool windowsRefuses(unsigned char c) {
  if (c >= 0x01 && c <= 0x1F) return true;
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

bool jolietReplaced(unsigned char c) {
  return c != 0 && jolietReplacesCharacter(c);
}

}  // namespace

WindowsNameTrouble windowsNameTrouble(std::string_view name, bool jolietReplaces) {
  WindowsNameTrouble trouble;
  if (isDeviceName(name.substr(0, name.find('.')))) {
    trouble.what = WindowsTrouble::ReservedName;
    return trouble;
  }
  // Every character looked for is ASCII, and no byte of a multi-byte UTF-8
  // sequence (nor a stray byte that is not UTF-8) is below 0x80, so the bytes
  // are searched as they are.
  for (const char byte : name) {
    const auto c = static_cast<unsigned char>(byte);
    if (windowsRefuses(c) && !(jolietReplaces && jolietReplaced(c))) {
      trouble.what = WindowsTrouble::Character;
      trouble.character = c;
      return trouble;
    }
  }
  if (!name.empty() && name.back() == '.') {
    trouble.what = WindowsTrouble::TrailingDot;
  } else if (!name.empty() && name.back() == ' ') {
    trouble.what = WindowsTrouble::TrailingSpace;
  }
  return trouble;
}

}  // namespace nmguard
