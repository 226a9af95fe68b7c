// Tests of the names Windows cannot open or keep: device names, the
// characters it refuses, trailing dots and spaces, with and without the
// characters a Joliet writer replaces.
#include "rules/windows_names.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

namespace nmguard {
namespace {

struct Expected {
  WindowsTrouble what;
  char32_t character;
};

constexpr Expected kNone{WindowsTrouble::None, 0};
constexpr Expected kReserved{WindowsTrouble::ReservedName, 0};
constexpr Expected kTrailingDot{WindowsTrouble::TrailingDot, 0};
constexpr Expected kTrailingSpace{WindowsTrouble::TrailingSpace, 0};
constexpr Expected character(char32_t c) {
  return {WindowsTrouble::Character, c};
}

struct NameCase {
  const char* what;
  std::string_view name;
  Expected plain;   // jolietReplaces false
  Expected joliet;  // jolietReplaces true
};

const char* troubleName(WindowsTrouble trouble) {
  switch (trouble) {
    case WindowsTrouble::None:
      return "None";
    case WindowsTrouble::ReservedName:
      return "ReservedName";
    case WindowsTrouble::TrailingDot:
      return "TrailingDot";
    case WindowsTrouble::TrailingSpace:
      return "TrailingSpace";
    case WindowsTrouble::Character:
      return "Character";
  }
  return "?";
}

void expectTrouble(const NameCase* begin, const NameCase* end) {
  for (const NameCase* c = begin; c != end; ++c) {
    for (const bool joliet : {false, true}) {
      const Expected& expected = joliet ? c->joliet : c->plain;
      const WindowsNameTrouble got = windowsNameTrouble(c->name, joliet);
      EXPECT_EQ(troubleName(got.what), std::string(troubleName(expected.what)))
          << c->what << (joliet ? ", Joliet replaces" : "");
      EXPECT_EQ(static_cast<unsigned long>(got.character),
                static_cast<unsigned long>(expected.character))
          << c->what << (joliet ? ", Joliet replaces" : "");
    }
  }
}

TEST(WindowsNames, DeviceNamesAreReservedWithAnyExtensionAndCase) {
  const NameCase cases[] = {
      {"CON", "CON", kReserved, kReserved},
      {"con", "con", kReserved, kReserved},
      {"Con", "Con", kReserved, kReserved},
      {"PRN", "PRN", kReserved, kReserved},
      {"aux", "aux", kReserved, kReserved},
      {"NUL", "NUL", kReserved, kReserved},
      {"COM1", "COM1", kReserved, kReserved},
      {"com9", "com9", kReserved, kReserved},
      {"LPT1", "LPT1", kReserved, kReserved},
      {"lPt9", "lPt9", kReserved, kReserved},
      {"COM superscript one", "COM\xC2\xB9", kReserved, kReserved},
      {"com superscript two", "com\xC2\xB2", kReserved, kReserved},
      {"LPT superscript three", "LPT\xC2\xB3", kReserved, kReserved},
      {"aux.txt", "aux.txt", kReserved, kReserved},
      {"NUL.tar.gz", "NUL.tar.gz", kReserved, kReserved},
      {"con. (an empty extension)", "con.", kReserved, kReserved},
      {"CON.. ", "CON.. ", kReserved, kReserved},
      {"before a refused character", "prn.a<b", kReserved, kReserved},
      {"LPT\xC2\xB3.doc", "LPT\xC2\xB3.doc", kReserved, kReserved},
  };
  expectTrouble(std::begin(cases), std::end(cases));
}

TEST(WindowsNames, NamesNearDeviceNamesAreNotReserved) {
  const NameCase cases[] = {
      {"CONSOLE", "CONSOLE", kNone, kNone},
      {"COM10", "COM10", kNone, kNone},
      {"COM0 (off the list)", "COM0", kNone, kNone},
      {"LPT0 (off the list)", "lpt0.txt", kNone, kNone},
      {"COM", "COM", kNone, kNone},
      {"LPT", "LPT", kNone, kNone},
      {"CO", "CO", kNone, kNone},
      {"NULL", "NULL", kNone, kNone},
      {"aux_", "aux_", kNone, kNone},
      {"xcon", "xcon", kNone, kNone},
      {"con_x.txt", "con_x.txt", kNone, kNone},
      {".con (the device name as the extension)", ".con", kNone, kNone},
      {"file.aux", "file.aux", kNone, kNone},
      {"COM superscript four", "COM\xE2\x81\xB4", kNone, kNone},
      {"COM superscript one and a digit",
       "COM\xC2\xB9"
       "0",
       kNone, kNone},
      {"COM1x", "COM1x.txt", kNone, kNone},
      {"CONIN$ (not on the list)", "CONIN$", kNone, kNone},
      {"con with an invalid byte", "con\xFF", kNone, kNone},
      {"space before the extension", "con .txt", kNone, kNone},
      {"space after the device name", "COM1 ", kTrailingSpace, kTrailingSpace},
  };
  expectTrouble(std::begin(cases), std::end(cases));
}

TEST(WindowsNames, RefusedCharactersUnlessJolietReplacesThem) {
  const NameCase cases[] = {
      {"less than", "a<b", character('<'), character('<')},
      {"greater than", "a>b", character('>'), character('>')},
      {"double quote", "a\"b", character('"'), character('"')},
      {"bar", "a|b", character('|'), character('|')},
      {"colon", "a:b", character(':'), kNone},
      {"slash", "a/b", character('/'), kNone},
      {"backslash", "a\\b", character('\\'), kNone},
      {"question mark", "a?b", character('?'), kNone},
      {"star", "a*b", character('*'), kNone},
      {"U+0001",
       "a\x01"
       "b",
       character(0x01), kNone},
      {"U+001F",
       "a\x1F"
       "b",
       character(0x1F), kNone},
      {"tab at the end", "a\t", character('\t'), kNone},
      {"U+0020, one past the controls", "a b", kNone, kNone},
      {"delete",
       "a\x7F"
       "b",
       kNone, kNone},
      {"semicolon, which only Joliet minds", "a;1", kNone, kNone},
      {"the first one counts", "a<b>c", character('<'), character('<')},
      {"the first one Joliet keeps", "a*b|c", character('*'), character('|')},
      {"before a trailing dot", "a?.", character('?'), kTrailingDot},
      {"before a trailing space", "a\" ", character('"'), character('"')},
      {"fullwidth less than",
       "a\xEF\xBC\x9C"
       "b",
       kNone, kNone},
      {"umlaut", "\xC3\xB6", kNone, kNone},
      {"invalid bytes",
       "a\xFF\xC3"
       "b",
       kNone, kNone},
  };
  expectTrouble(std::begin(cases), std::end(cases));
}

TEST(WindowsNames, TrailingDotsAndSpaces) {
  const NameCase cases[] = {
      {"trailing dot", "a.", kTrailingDot, kTrailingDot},
      {"trailing space", "a ", kTrailingSpace, kTrailingSpace},
      {"dot, then space", "a. ", kTrailingSpace, kTrailingSpace},
      {"space, then dot", "a .", kTrailingDot, kTrailingDot},
      {"three dots", "...", kTrailingDot, kTrailingDot},
      {"a single space", " ", kTrailingSpace, kTrailingSpace},
      {"dot inside", "a.b", kNone, kNone},
      {"space inside", "a b", kNone, kNone},
      {"leading dot", ".profile", kNone, kNone},
      {"leading space", " a", kNone, kNone},
      {"non-ASCII at the end", "a\xC3\xB6", kNone, kNone},
      {"no-break space at the end", "a\xC2\xA0", kNone, kNone},
      {"an invalid byte at the end", "a.\xFF", kNone, kNone},
  };
  expectTrouble(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace nmguard
