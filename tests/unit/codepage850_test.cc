// Tests of the code page 850 table, the mapping of UTF-8 names onto it and
// isValidFileSystemName, which checks a name as the file system gives it.
#include "rules/codepage850.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "rule_cases.h"
#include "rules/name_rules.h"

namespace nmguard {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  char buffer[4];
  for (const char b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned char>(b));
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return "[" + out + "]";
}

std::string hexCodePoint(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int k = 0; k < times; ++k)
    out += piece;
  return out;
}

// The upper half of IBM code page 850 (bytes 0x80 to 0xFF) as Unicode code
// points, taken from an independent codec rather than the program's table.
constexpr std::array<char32_t, 128> kIbm850UpperHalf = {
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

// ---------------------------------------------------------------------------
// The code page table

TEST(CodePage850TableTest, LowerHalfIsAscii) {
  for (int b = 0; b < 0x80; ++b) {
    EXPECT_EQ(cp850ToCodePoint(static_cast<unsigned char>(b)), static_cast<char32_t>(b))
        << "case: byte " << hex(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(codePointToCp850(static_cast<char32_t>(b)), b)
        << "case: " << hexCodePoint(static_cast<char32_t>(b));
  }
}

TEST(CodePage850TableTest, UpperHalfMatchesIbmTable) {
  for (int k = 0; k < 128; ++k) {
    const int byte = 0x80 + k;
    const char32_t cp = kIbm850UpperHalf[k];
    EXPECT_EQ(cp850ToCodePoint(static_cast<unsigned char>(byte)), cp)
        << "case: byte " << hex(std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(codePointToCp850(cp), byte) << "case: " << hexCodePoint(cp);
  }
}

TEST(CodePage850TableTest, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(codePointToCp850(cp850ToCodePoint(static_cast<unsigned char>(b))), b)
        << "case: byte " << hex(std::string(1, static_cast<char>(b)));
  }
}

TEST(CodePage850TableTest, CodePointsOutsideTheTableAreUnmappable) {
  const struct {
    char32_t cp;
    const char* label;
  } cases[] = {
      {0x0080, "C1 control"},
      {0x009F, "last C1 control"},
      {0x0100, "A macron"},
      {0x0178, "Y diaeresis"},
      {0x0308, "combining diaeresis"},
      {0x20AC, "euro sign"},
      {0x4E2D, "CJK ideograph"},
      {0xD800, "surrogate"},
      {0xFFFD, "replacement character"},
      {0x1F600, "emoji"},
      {0x10FFFF, "last code point"},
      {0x110000, "beyond Unicode"},
      {0xFFFFFFFF, "largest char32_t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codePointToCp850(c.cp), -1) << "case: " << c.label << " " << hexCodePoint(c.cp);
  }
}

TEST(CodePage850TableTest, NoOtherCodePointBelow0x3000Maps) {
  // Every code point of the table is below U+2600; a sweep a bit beyond that
  // catches any stray entry.
  for (char32_t cp = 0x80; cp < 0x3000; ++cp) {
    int expected = -1;
    for (int k = 0; k < 128; ++k) {
      if (kIbm850UpperHalf[k] == cp) expected = 0x80 + k;
    }
    EXPECT_EQ(codePointToCp850(cp), expected) << "case: " << hexCodePoint(cp);
  }
}

// ---------------------------------------------------------------------------
// mapNameToCp850

struct MapCase {
  std::string utf8;
  std::string expected;
  const char* label;
};

TEST(MapNameToCp850Test, MapsValidUtf8) {
  const MapCase cases[] = {
      {"", "", "empty name"},
      {"Hello World.txt", "Hello World.txt", "ASCII unchanged"},
      {"~$!%&()=@+-^_ 09", "~$!%&()=@+-^_ 09", "ASCII punctuation unchanged"},
      {"\x15", "\x15", "U+0015 control code"},
      {"\xC3\xA4", "\x84", "a umlaut"},
      {"\xC3\xB6", "\x94", "o umlaut"},
      {"\xC3\xBC", "\x81", "u umlaut"},
      {"\xC3\x84", "\x8E", "A umlaut"},
      {"\xC3\x96", "\x99", "O umlaut"},
      {"\xC3\x9C", "\x9A", "U umlaut"},
      {"\xC3\x9F", "\xE1", "sharp s"},
      {"\xC2\xB0", "\xF8", "degree sign"},
      {"\xC2\xA7", "\xF5", "section sign"},
      {"\xC3\xA9", "\x82", "e acute"},
      {"\xC2\xA0", "\xFF", "no-break space"},
      {"\xC4\xB1", "\xD5", "dotless i"},
      {"\xC6\x92", "\x9F", "f hook"},
      {"\xE2\x80\x97", "\xF2", "double low line, 3 bytes"},
      {"\xE2\x96\x91", "\xB0", "light shade"},
      {"\xE2\x96\xA0", "\xFE", "black square"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e.txt",
       "Gr\x81\xE1"
       "e.txt",
       "umlauts among ASCII"},
      {"20\xC2\xB0"
       "C",
       "20\xF8"
       "C",
       "degree between digits"},
  };
  for (const MapCase& c : cases) {
    std::string out;
    EXPECT_TRUE(mapNameToCp850(c.utf8, out)) << "case: " << c.label;
    EXPECT_EQ(out, c.expected) << "case: " << c.label << ", got " << hex(out);
  }
}

TEST(MapNameToCp850Test, ComposesLetterWithCombiningDiaeresis) {
  // Decomposed names, as macOS stores them, keep their umlauts.
  const MapCase cases[] = {
      {"a\xCC\x88", "\x84", "a + diaeresis"},
      {"o\xCC\x88", "\x94", "o + diaeresis"},
      {"u\xCC\x88", "\x81", "u + diaeresis"},
      {"A\xCC\x88", "\x8E", "A + diaeresis"},
      {"O\xCC\x88", "\x99", "O + diaeresis"},
      {"U\xCC\x88", "\x9A", "U + diaeresis"},
      {"e\xCC\x88", "\x89", "e + diaeresis"},
      {"i\xCC\x88", "\x8B", "i + diaeresis"},
      {"y\xCC\x88", "\x98", "y + diaeresis"},
      {"E\xCC\x88", "\xD3", "E + diaeresis"},
      {"I\xCC\x88", "\xD8", "I + diaeresis"},
      {"Gru\xCC\x88n", "Gr\x81n", "inside a word"},
      {"a\xCC\x88"
       "b",
       "\x84"
       "b",
       "followed by ASCII"},
      {"Ma\xCC\x88rchen und Mo\xCC\x88we", "M\x84rchen und M\x94we", "two in one name"},
      {"U\xCC\x88"
       "ber\xC3\xA4",
       "\x9A"
       "ber\x84",
       "decomposed and precomposed mixed"},
      {"a\xCC\x88o\xCC\x88u\xCC\x88", "\x84\x94\x81", "three in a row"},
      {"a\xCC", "a\xCC", "truncated diaeresis stays a raw byte"},
  };
  for (const MapCase& c : cases) {
    std::string out;
    EXPECT_TRUE(mapNameToCp850(c.utf8, out)) << "case: " << c.label;
    EXPECT_EQ(out, c.expected) << "case: " << c.label << ", got " << hex(out);
  }
}

TEST(MapNameToCp850Test, TakesBytesOutsideValidUtf8AsCodePage850) {
  // Such names were most likely written by a code page 850 system.
  const MapCase cases[] = {
      {"\x84", "\x84", "lone continuation byte (raw a umlaut)"},
      {"\x84"
       "a",
       "\x84"
       "a",
       "raw a umlaut before ASCII"},
      {"Gr\x81\xE1"
       "e",
       "Gr\x81\xE1"
       "e",
       "raw code page 850 name"},
      {"\x80\xBF", "\x80\xBF", "two continuation bytes"},
      {"\xC3", "\xC3", "truncated 2-byte sequence at end"},
      {"\xC3"
       "a",
       "\xC3"
       "a",
       "2-byte lead before ASCII"},
      {"\xC3\xC3\xA4", "\xC3\x84", "bad lead, then a umlaut"},
      {"\xE2\x82", "\xE2\x82", "truncated 3-byte sequence"},
      {"\xE2\x82"
       "x",
       "\xE2\x82"
       "x",
       "3-byte sequence cut by ASCII"},
      {"\xF0\x9F\x98", "\xF0\x9F\x98", "truncated 4-byte sequence"},
      {"\xC0\x80", "\xC0\x80", "overlong NUL"},
      {"\xC1\xBF", "\xC1\xBF", "overlong 2-byte"},
      {"\xE0\x80\x80", "\xE0\x80\x80", "overlong 3-byte"},
      {"\xE0\x9F\xBF", "\xE0\x9F\xBF", "overlong 3-byte, largest"},
      {"\xF0\x80\x80\x80", "\xF0\x80\x80\x80", "overlong 4-byte"},
      {"\xF0\x8F\xBF\xBF", "\xF0\x8F\xBF\xBF", "overlong 4-byte, largest"},
      {"\xED\xA0\x80", "\xED\xA0\x80", "high surrogate"},
      {"\xED\xBF\xBF", "\xED\xBF\xBF", "low surrogate"},
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80", "beyond U+10FFFF"},
      {"\xF5\x80\x80\x80", "\xF5\x80\x80\x80", "lead byte F5"},
      {"\xF8\x88\x80\x80\x80", "\xF8\x88\x80\x80\x80", "5-byte form"},
      {"\xFE\xFF", "\xFE\xFF", "bytes FE FF"},
      {"ab\xFF"
       "cd",
       "ab\xFF"
       "cd",
       "FF inside ASCII"},
  };
  for (const MapCase& c : cases) {
    std::string out;
    EXPECT_TRUE(mapNameToCp850(c.utf8, out)) << "case: " << c.label;
    EXPECT_EQ(out, c.expected) << "case: " << c.label << ", got " << hex(out);
  }
}

TEST(MapNameToCp850Test, EveryLoneByteMapsToItself) {
  // ASCII is itself, and no byte above 0x7F is a whole UTF-8 sequence.
  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    std::string out;
    EXPECT_TRUE(mapNameToCp850(in, out)) << "case: " << hex(in);
    EXPECT_EQ(out, in) << "case: " << hex(in);
  }
}

TEST(MapNameToCp850Test, FailsOnCharactersCodePage850CannotHold) {
  const struct {
    std::string utf8;
    const char* label;
  } cases[] = {
      {"\xE2\x82\xAC", "euro sign"},
      {"Preis 5 \xE2\x82\xAC.txt", "euro sign inside a name"},
      {"\xC5\xB8", "precomposed Y diaeresis"},
      {"Y\xCC\x88", "Y + diaeresis composes to a letter code page 850 lacks"},
      {"\xCC\x88", "lone combining diaeresis"},
      {"b\xCC\x88", "diaeresis after a letter without a composed form"},
      {"1\xCC\x88", "diaeresis after a digit"},
      {"\xC3\xA4\xCC\x88", "diaeresis after a precomposed umlaut"},
      {"a\xCC\x88\xCC\x88", "second diaeresis"},
      {"\xCC\x81", "combining acute accent"},
      {"\xC2\x80", "C1 control U+0080"},
      {"\xC4\x80", "A macron"},
      {"\xE4\xB8\xAD", "CJK ideograph"},
      {"\xF0\x9F\x98\x80", "emoji"},
      {"\xEF\xBF\xBD", "replacement character"},
      {"\xF4\x8F\xBF\xBF", "U+10FFFF"},
      // Valid UTF-8 wins over the raw reading: these raw code page 850 bytes
      // (sharp s, a umlaut, a umlaut) decode as U+1104.
      {"\xE1\x84\x84", "raw bytes that form valid UTF-8"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_FALSE(mapNameToCp850(c.utf8, out)) << "case: " << c.label << " " << hex(c.utf8);
  }
}

TEST(MapNameToCp850Test, ReplacesPreviousContentsOfOut) {
  std::string out = "left over from an earlier name";
  EXPECT_TRUE(mapNameToCp850("AB", out));
  EXPECT_EQ(out, "AB") << "case: short name after a long one";
  EXPECT_TRUE(mapNameToCp850("", out));
  EXPECT_EQ(out, "") << "case: empty name after a non-empty one";
  out = "xyz";
  EXPECT_TRUE(mapNameToCp850("\xC3\xA4", out));
  EXPECT_EQ(out, "\x84") << "case: umlaut after a longer name";
}

TEST(MapNameToCp850Test, ResultIsNeverLongerThanInput) {
  // Every pair of bytes, and every pair after a letter so that the
  // composition path sees each possible follower.
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string pair = {static_cast<char>(first), static_cast<char>(second)};
      for (const std::string& in : {pair, "a" + pair}) {
        std::string out;
        if (mapNameToCp850(in, out)) {
          EXPECT_LE(out.size(), in.size()) << "case: " << hex(in) << " -> " << hex(out);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// encodeTextCp850

TEST(EncodeTextCp850Test, ReencodesTexts) {
  const MapCase cases[] = {
      {"", "", "empty text"},
      {"Fertig.\r\n", "Fertig.\r\n", "ASCII with line end unchanged"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e: 5 \xC2\xB0"
       "C",
       "Gr\x94\xE1"
       "e: 5 \xF8"
       "C",
       "umlaut, sharp s, degree"},
      {"\xC3\x84nderung \xC3\x9C"
       "ber \xC3\x96l",
       "\x8Enderung \x9A"
       "ber \x99l",
       "capital umlauts"},
      {"\xC2\xA7 3", "\xF5 3", "section sign"},
      {"\xE2\x94\x80\xE2\x94\x82", "\xC4\xB3", "box drawing lines"},
      {"Preis: 5 \xE2\x82\xAC", "Preis: 5 ?", "euro sign becomes one question mark"},
      {"\xF0\x9F\x98\x80!", "?!", "4-byte character becomes one question mark"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "??", "one question mark per character"},
  };
  for (const MapCase& c : cases) {
    EXPECT_EQ(encodeTextCp850(c.utf8), c.expected) << "case: " << c.label;
  }
}

// ---------------------------------------------------------------------------
// isValidFileSystemName

struct FsNameCase {
  CheckLevel level;
  EntryKind kind;
  std::string name;
  bool expected;
  const char* label;
};

TEST(IsValidFileSystemNameTest, ChecksTheMappedName) {
  const std::string a30 = std::string(30, 'a');
  const FsNameCase cases[] = {
      {1, kFile, "README.TXT", true, "ASCII L1"},
      {1, kFile, "readme.txt", false, "ASCII lower case L1"},
      {2, kFile, "readme.txt", true, "ASCII lower case L2"},
      {1, kFile, "ABCDEFGH.TXTX", false, "ASCII 13 bytes L1"},
      {1, kDir, "SRC.OLD", false, "ASCII directory with dot L1"},
      {3, kFile, "a.b.c", false, "ASCII two dots L3"},
      {4, kFile, "a.b.c", true, "ASCII two dots L4"},
      {3, kFile,
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt",
       true, "UTF-8 umlauts L3"},
      {4, kDir,
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       true, "UTF-8 umlauts L4 directory"},
      {2, kFile,
       "Gr\xC3\xBC\xC3\x9F"
       "e.txt",
       false, "UTF-8 umlauts L2"},
      {1, kDir,
       "\xC3\x9C"
       "BER",
       false, "UTF-8 capital umlaut L1"},
      {3, kFile,
       "Gru\xCC\x88\xC3\x9F"
       "e.txt",
       true, "decomposed umlaut L3"},
      {3, kDir, "O\xCC\x88l und A\xCC\x88pfel", true, "decomposed capitals L3 directory"},
      {2, kFile, "Gru\xCC\x88n.txt", false, "decomposed umlaut L2"},
      {3, kFile,
       "Gr\x81\xE1"
       "e.txt",
       true, "raw code page 850 name L3"},
      {3, kFile, "\x84", true, "raw a umlaut L3"},
      {2, kFile, "\x84", false, "raw a umlaut L2"},
      {3, kFile,
       "20 \xC2\xB0"
       "C",
       true, "UTF-8 degree L3"},
      {3, kFile, "\x15 1", true, "U+0015 L3"},
      {3, kFile, "\xC2\xA7 1", false, "UTF-8 section sign maps to 0xF5, L3"},
      {4, kFile, "caf\xC3\xA9", false, "UTF-8 e acute maps outside the set, L4"},
      {4, kFile, "\xC3\xBF", false, "UTF-8 y diaeresis maps outside the set, L4"},
      {4, kFile, "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", true,
       "all umlauts and sharp s L4"},
      {4, kFile, "\xC0\x80", false, "overlong NUL stays two bytes outside the set"},
      // The length limits apply to the mapped bytes.
      {3, kFile, repeat("\xC3\xA4", 31), true, "31 UTF-8 umlauts (62 bytes) L3"},
      {3, kFile, repeat("\xC3\xA4", 32), false, "32 UTF-8 umlauts L3"},
      {4, kDir, repeat("\xC3\xA4", 31), true, "31 UTF-8 umlauts L4 directory"},
      {4, kDir, repeat("\xC3\xA4", 32), false, "32 UTF-8 umlauts L4 directory"},
      {3, kFile, repeat("a\xCC\x88", 31), true, "31 decomposed umlauts (93 bytes) L3"},
      {3, kFile, repeat("a\xCC\x88", 32), false, "32 decomposed umlauts L3"},
      {3, kFile, std::string(31, '\x84'), true, "31 raw umlauts L3"},
      {3, kFile, std::string(32, '\x84'), false, "32 raw umlauts L3"},
      {3, kFile, a30 + "\xC3\xA4", true, "32 UTF-8 bytes, 31 mapped, L3"},
      {3, kFile, a30 + "a\xC3\xA4", false, "33 UTF-8 bytes, 32 mapped, L3"},
      {3, kFile, std::string(32, 'a'), false, "ASCII 32 bytes L3"},
  };
  std::string scratch;
  for (const FsNameCase& c : cases) {
    EXPECT_EQ(isValidFileSystemName(c.level, c.kind, c.name, scratch), c.expected)
        << "case: " << c.label << " (" << describe(c.level, c.kind) << ")";
  }
}

TEST(IsValidFileSystemNameTest, UnmappableCharacterIsInvalidAtEveryLevel) {
  const struct {
    std::string name;
    const char* label;
  } cases[] = {
      {"Preis \xE2\x82\xAC", "euro sign"},
      {"\xC5\xB8", "Y diaeresis"},
      {"Y\xCC\x88", "decomposed Y diaeresis"},
      {"\xCC\x88", "lone combining diaeresis"},
      {"\xE4\xB8\xAD", "CJK ideograph"},
      {"\xF0\x9F\x98\x80", "emoji"},
      {"A\xE2\x82\xAC", "short upper-case name with euro sign"},
  };
  std::string scratch;
  for (const auto& c : cases) {
    for (const LevelKind& r : kAllRules) {
      EXPECT_FALSE(isValidFileSystemName(r.level, r.kind, c.name, scratch))
          << "case: " << c.label << " (" << describe(r.level, r.kind) << ")";
    }
  }
}

TEST(IsValidFileSystemNameTest, EmptyNameAndLevelRange) {
  std::string scratch;
  for (const LevelKind& r : kAllRules) {
    EXPECT_TRUE(isValidFileSystemName(r.level, r.kind, "", scratch))
        << "case: empty name (" << describe(r.level, r.kind) << ")";
  }
  for (const CheckLevel level : {0, 5, -1}) {
    for (const EntryKind kind : {kFile, kDir}) {
      EXPECT_FALSE(isValidFileSystemName(level, kind, "", scratch))
          << "case: empty name (" << describe(level, kind) << ")";
      EXPECT_FALSE(isValidFileSystemName(level, kind, "A", scratch))
          << "case: ASCII name (" << describe(level, kind) << ")";
      EXPECT_FALSE(isValidFileSystemName(level, kind, "\xC3\xA4", scratch))
          << "case: UTF-8 umlaut (" << describe(level, kind) << ")";
    }
  }
}

TEST(IsValidFileSystemNameTest, LeftoversInScratchDoNotMatter) {
  // The caller reuses one buffer for a whole tree; what an earlier, longer or
  // failed name left there must not leak into the next result.
  std::string scratch = std::string(40, '\x84');
  EXPECT_TRUE(isValidFileSystemName(3, kFile, "\xC3\xA4", scratch))
      << "case: short name after a long buffer";
  EXPECT_FALSE(isValidFileSystemName(3, kFile, "\xE2\x82\xAC" + repeat("\xC3\xA4", 20), scratch))
      << "case: unmappable name";
  EXPECT_TRUE(isValidFileSystemName(3, kFile, "\xC3\xB6", scratch))
      << "case: after an unmappable name";
  scratch = "#";
  EXPECT_TRUE(isValidFileSystemName(3, kFile, "ok", scratch))
      << "case: ASCII name with an invalid byte left in the buffer";
  EXPECT_TRUE(isValidFileSystemName(3, kFile, "\xC3\xBC", scratch))
      << "case: umlaut with an invalid byte left in the buffer";
  scratch = repeat("\xC3\xA4", 31);
  EXPECT_FALSE(isValidFileSystemName(2, kFile, "\xC3\xA4", scratch))
      << "case: L2 umlaut, buffer holds UTF-8";
}

}  // namespace
}  // namespace nmguard
