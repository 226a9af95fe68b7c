#include "rules/codepage850.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace nmguard {
namespace {

// The upper half of code page 850; the lower half is ASCII.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // 0xB0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // 0xC8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // 0xD0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // 0xD8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // 0xE0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // 0xE8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // 0xF0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

constexpr char32_t kCombiningDiaeresis = 0x0308;

// Precomposed form of a letter with a diaeresis, or 0 when there is none.
// macOS stores names decomposed, and a name copied from there must keep its
// umlauts; only the diaeresis matters, since no other accented letter is in
// any rule's character set.
char32_t composeDiaeresis(char32_t base) {
  switch (base) {
    case U'a':
      return 0x00E4;
    case U'e':
      return 0x00EB;
    case U'i':
      return 0x00EF;
    case U'o':
      return 0x00F6;
    case U'u':
      return 0x00FC;
    case U'y':
      return 0x00FF;
    case U'A':
      return 0x00C4;
    case U'E':
      return 0x00CB;
    case U'I':
      return 0x00CF;
    case U'O':
      return 0x00D6;
    case U'U':
      return 0x00DC;
    case U'Y':
      return 0x0178;
    default:
      return 0;
  }
}

// Appends `utf8` to `out` in code page 850, a letter followed by a combining
// diaeresis composed first, and a byte that is not part of a valid UTF-8
// sequence taken as the code page 850 byte it is (most likely the name was
// written by a code page 850 system). A character code page 850 cannot hold
// becomes `replacement`, or, when that is NUL, ends the work with false.
bool appendCp850(std::string& out, std::string_view utf8, char replacement) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(utf8, i, cp);
    if (len == 0) {
      out.push_back(utf8[i]);
      ++i;
      continue;
    }
    i += len;
    char32_t next = 0;
    if (i < utf8.size() && decodeUtf8(utf8, i, next) == 2 && next == kCombiningDiaeresis) {
      if (const char32_t composed = composeDiaeresis(cp)) {
        cp = composed;
        i += 2;
      }
    }
    const int byte = codePointToCp850(cp);
    if (byte >= 0) {
      out.push_back(static_cast<char>(byte));
    } else if (replacement != '\0') {
      out.push_back(replacement);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int codePointToCp850(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  // Names with umlauts are common, so the Latin-1 range, where most of the
  // upper half lies, is a table lookup; the rest (box drawing and a few
  // others) is searched.
  static const std::array<std::uint8_t, 128> kLatin1 = [] {
    std::array<std::uint8_t, 128> table{};
    for (std::size_t k = 0; k < kUpperHalf.size(); ++k) {
      const char32_t cp = kUpperHalf[k];
      if (cp >= 0x80 && cp < 0x100) table[cp - 0x80] = static_cast<std::uint8_t>(0x80 + k);
    }
    return table;
  }();
  if (codePoint < 0x100) {
    const std::uint8_t byte = kLatin1[codePoint - 0x80];
    return byte == 0 ? -1 : byte;
  }
  for (std::size_t k = 0; k < kUpperHalf.size(); ++k) {
    if (kUpperHalf[k] == codePoint) return static_cast<int>(0x80 + k);
  }
  return -1;
}

char32_t cp850ToCodePoint(unsigned char byte) {
  return byte < 0x80 ? char32_t{byte} : kUpperHalf[byte - 0x80];
}

bool mapNameToCp850(std::string_view utf8, std::string& out) {
  out.clear();
  return appendCp850(out, utf8, '\0');
}

void appendTextCp850(std::string& out, std::string_view utf8) {
  static_cast<void>(appendCp850(out, utf8, '?'));
}

std::string encodeTextCp850(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  appendTextCp850(out, utf8);
  return out;
}

}  // namespace nmguard
