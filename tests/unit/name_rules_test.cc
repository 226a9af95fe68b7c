// Tests of the rule table, the character sets and isValidName on code page 850
// byte strings.
#include "rules/name_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rule_cases.h"

namespace nmguard {
namespace {

// The mask matters for callers that pass a plain char: where char is signed, 0xF8 arrives as -8
// and would print as 0xFFFFFFF8. Masked to one byte, the text is four characters and its end,
// which fits the buffer.
std::string hexByte(int byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", byte & 0xFF);
  return buffer;
}

// The sets written out here independently of the program's definitions, so
// that a slip in either one shows up as a difference.
const std::string kUpperBytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
// 52 letters, the underscore and 10 digits: the 63 members that the size check below expects.
const std::string kMixedBytes = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
// The bytes levels 3 and 4 add to the mixed set and the dot: 0xF8 degree sign,
// 0x15 (the console shows it as a section sign), the umlauts and sharp s.
const std::string kWriterExtraBytes = std::string("^") + "\xF8" + "!" + "\x15" + "$%&()=@+~" +
                                      "\x84" + "\x94" + "\x81" + "\x8E" + "\x99" + "\x9A" + "\xE1" +
                                      "- ";
// 63 mixed bytes, the dot and 22 extra ones make 86 different bytes. The program's set is expected
// to list 87, because it has the underscore twice.
const std::string kWriterBytes = kMixedBytes + "." + kWriterExtraBytes;

// Turns a list of bytes into a table indexed by byte value; repeats in the list make no
// difference. The cast is needed because a signed char at or above 0x80 would give a negative
// index.
std::array<bool, 256> membersOf(const std::string& bytes) {
  std::array<bool, 256> members{};
  for (const char c : bytes)
    members[static_cast<unsigned char>(c)] = true;
  return members;
}

// The bytes a name of (level, kind) may consist of.
std::string allowedBytes(CheckLevel level, EntryKind kind) {
  // Only files get the dot at levels 1 and 2, while the larger set has it for both kinds. Every
  // other level falls to the default, so this helper is meant for levels 1 to 4 and does not model
  // the refusal of levels outside them.
  switch (level) {
    case 1:
      return kind == kFile ? kUpperBytes + "." : kUpperBytes;
    case 2:
      return kind == kFile ? kMixedBytes + "." : kMixedBytes;
    default:
      return kWriterBytes;
  }
}

// ---------------------------------------------------------------------------
// Character sets

struct CharSetCase {
  // Points at the program's own set, so the test reads the very object that the rules use.
  const CharSet* set;
  // Holds each member once, unlike the size below: for kWriterSet it has 86 bytes against a size
  // of 87.
  std::string expectedMembers;
  std::size_t expectedSize;  // with repeats
  const char* label;
};

// A set is kept in two forms, a list of bytes and a table of 256 flags, which could come to
// disagree. Each is compared with the independent list for every byte value, so a missing member,
// an extra one and a mismatch between the two forms all show up.
TEST(CharSetTest, MembersAreExactlyTheDefinedBytes) {
  const CharSetCase cases[] = {
      {&kUpperSet, kUpperBytes, 37, "kUpperSet"},
      {&kUpperFileSet, kUpperBytes + ".", 38, "kUpperFileSet"},
      {&kMixedSet, kMixedBytes, 63, "kMixedSet"},
      {&kMixedFileSet, kMixedBytes + ".", 64, "kMixedFileSet"},
      {&kWriterSet, kWriterBytes, 87, "kWriterSet"},
  };
  for (const CharSetCase& c : cases) {
    // Adds the set's name to each failure in this round, which would otherwise show only a byte
    // value.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.set->bytes.size(), c.expectedSize);
    const std::array<bool, 256> expected = membersOf(c.expectedMembers);
    // Collapses repeats, so the count below is 0 or 1 and tells membership only; the number of
    // entries, repeats included, is checked by the size above.
    std::set<unsigned char> listed;
    for (const char b : c.set->bytes)
      listed.insert(static_cast<unsigned char>(b));
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(c.set->contains[b], expected[b]) << "contains[" << hexByte(b) << "]";
      EXPECT_EQ(listed.count(static_cast<unsigned char>(b)) == 1, expected[b])
          << "bytes lists " << hexByte(b);
    }
  }
}

// Together with the size of 87 checked above, 86 different bytes leave room for exactly one
// repeat, and the count of 2 shows that it is the underscore. Code that goes through the list
// meets that byte twice.
TEST(CharSetTest, WriterSetListsTheUnderscoreTwice) {
  std::set<unsigned char> distinct;
  int underscores = 0;
  for (const char b : kWriterSet.bytes) {
    distinct.insert(static_cast<unsigned char>(b));
    if (b == '_') ++underscores;
  }
  EXPECT_EQ(distinct.size(), 86u);
  EXPECT_EQ(underscores, 2);
}

// Spells these bytes out instead of deriving them from the expected members, so adding one to both
// lists by mistake would still fail here.
TEST(CharSetTest, WriterSetLacksTheUsualForbiddenPunctuation) {
  for (const char b : std::string("\"#'*,/:;<>?[\\]`{|}")) {
    EXPECT_FALSE(kWriterSet.contains[static_cast<unsigned char>(b)])
        << "case: '" << b << "' " << hexByte(b);
  }
}

// ---------------------------------------------------------------------------
// Rule table

struct RuleCase {
  CheckLevel level;
  EntryKind kind;
  // Compared by address, so a rule must use this very set and not another one with the same
  // members.
  const CharSet* set;
  int maxLength;
  bool dotInSet;
  int maxDots;  // only meaningful where the dot is in the set
};

// Levels 3 and 4 share the set and the length of 31 and differ only in the dot limit; levels 1 and
// 2 share their lengths, 12 for files and 8 for directories, and differ only in the set.
TEST(NameRuleTest, TableRowsMatchTheLevels) {
  // Directory names at levels 1 and 2 exclude the dot through their set, so
  // their dot limit never comes into play.
  const RuleCase cases[] = {
      {1, kFile, &kUpperFileSet, 12, true, 1},        {1, kDir, &kUpperSet, 8, false, 0},
      {2, kFile, &kMixedFileSet, 12, true, 1},        {2, kDir, &kMixedSet, 8, false, 0},
      {3, kFile, &kWriterSet, 31, true, 1},           {3, kDir, &kWriterSet, 31, true, 1},
      {4, kFile, &kWriterSet, 31, true, kNoDotLimit}, {4, kDir, &kWriterSet, 31, true, kNoDotLimit},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(describe(c.level, c.kind));
    // Bound by reference to the rule that the lookup gives for this level and kind; the checks
    // below only read it.
    const NameRule& rule = nameRule(c.level, c.kind);
    EXPECT_EQ(rule.charSet, c.set);
    EXPECT_EQ(rule.maxLength, c.maxLength);
    EXPECT_EQ(rule.charSet->contains['.'], c.dotInSet);
    // The two directory rows whose set has no dot give 0 merely to fill the field. Comparing it
    // would tie the test to a value that cannot affect a name.
    if (c.dotInSet) {
      EXPECT_EQ(rule.maxDots, c.maxDots);
    }
  }
}

// ---------------------------------------------------------------------------
// isValidName

struct NameCase {
  CheckLevel level;
  EntryKind kind;
  // Raw code page 850 bytes, one for each character, and not UTF-8. A std::string also carries a
  // zero byte inside a name.
  std::string name;
  bool expected;
  std::string label;
};

// Runs a table through isValidName without stopping at the first mismatch. The message gives the
// label, the rule and the length in bytes, because a name may hold bytes that do not print
// readably.
void checkCases(const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    EXPECT_EQ(isValidName(c.level, c.kind, c.name), c.expected)
        << "case: " << c.label << " (" << describe(c.level, c.kind) << ", " << c.name.size()
        << " bytes)";
  }
}

TEST(IsValidNameTest, AcceptsTypicalNames) {
  // Joined from pieces because a hex escape takes in every hex digit that follows: "\xE1e" in one
  // literal would be read as a single escape. The result is five bytes, so the name built from it
  // below has 21 and stays within 31.
  const std::string umlauts = std::string("Gr") + "\x81" + "\xE1" + "e";  // Grüße
  std::vector<NameCase> cases = {
      {1, kFile, "README.TXT", true, "8.3 upper case"},
      {1, kFile, "AUTOEXEC.BAT", true, "12 bytes with extension"},
      {1, kFile, "MAKEFILE", true, "no extension"},
      {1, kFile, "DATA_01.X", true, "underscore and digits"},
      {1, kDir, "SOURCES", true, "upper case directory"},
      {1, kDir, "V_2", true, "short directory"},
      {2, kFile, "ReadMe.txt", true, "mixed case file"},
      {2, kFile, "UPPER.TXT", true, "upper case is a subset of mixed"},
      {2, kDir, "Src_v2", true, "mixed case directory"},
      {3, kFile, umlauts + " & Co (1999).txt", true, "umlauts, space, brackets, one dot"},
      {3, kDir, "Musik - Best of 2001 ~!", true, "directory with punctuation"},
      {3, kDir, "Version 1.0", true, "directory with one dot"},
      {4, kFile, "archive.tar.gz", true, "two dots"},
      {4, kDir, "v1.2.3", true, "directory with dots"},
      {4, kFile, "$100 = 50% @home+more", true, "symbols"},
  };
  // An empty name has no byte outside a set, no dot and no length, so it passes all the rules. A
  // caller that needs a name to be there has to check that itself.
  for (const LevelKind& r : kAllRules) {
    cases.push_back({r.level, r.kind, "", true, "empty name"});
  }
  checkCases(cases);
}

// Pairs a name at the limit with one a single byte longer, made of allowed bytes, so that length
// alone decides. "ABCDEFGH.TXTX" is refused for its 13 bytes, while "A.BCDEFGHIJK" passes with 12
// although its extension is long. The level 4 name of 16 letters and 15 dots shows that dots count
// towards the 31.
TEST(IsValidNameTest, LengthLimitsAtAndOnePast) {
  const std::string a31 = std::string(31, 'a');
  checkCases({
      // Levels 1 and 2 count the whole file name; there is no 8.3 split.
      {1, kFile, "ABCDEFGHIJKL", true, "L1 file 12 bytes without dot"},
      {1, kFile, "ABCDEFGHIJKLM", false, "L1 file 13 bytes without dot"},
      {1, kFile, "ABCDEFGHIJ.K", true, "L1 file 10-byte stem, 1-byte extension"},
      {1, kFile, "A.BCDEFGHIJK", true, "L1 file 1-byte stem, 10-byte extension"},
      {1, kFile, "ABCDEFGH.TXTX", false, "L1 file 8.4 is 13 bytes"},
      {1, kFile, "ABCDEFGHIJK.X", false, "L1 file 13 bytes with dot"},
      {1, kDir, "ABCDEFGH", true, "L1 directory 8 bytes"},
      {1, kDir, "ABCDEFGHI", false, "L1 directory 9 bytes"},
      {2, kFile, "abcdefghij.k", true, "L2 file 12 bytes"},
      {2, kFile, "abcdefgh.txtx", false, "L2 file 13 bytes"},
      {2, kFile, "abcdefghijklm", false, "L2 file 13 bytes without dot"},
      {2, kDir, "abcdEFGH", true, "L2 directory 8 bytes"},
      {2, kDir, "abcdEFGHi", false, "L2 directory 9 bytes"},
      {3, kFile, a31, true, "L3 file 31 bytes"},
      {3, kFile, a31 + "a", false, "L3 file 32 bytes"},
      {3, kFile, std::string(27, 'a') + ".txt", true, "L3 file 31 bytes with dot"},
      {3, kDir, a31, true, "L3 directory 31 bytes"},
      {3, kDir, a31 + "a", false, "L3 directory 32 bytes"},
      {4, kFile, a31, true, "L4 file 31 bytes"},
      {4, kFile, a31 + "a", false, "L4 file 32 bytes"},
      {4, kDir, a31, true, "L4 directory 31 bytes"},
      {4, kDir, a31 + "a", false, "L4 directory 32 bytes"},
      {4, kFile, "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p", true, "L4 31 bytes, 15 dots"},
      {4, kFile, "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.pq", false, "L4 32 bytes, 15 dots"},
      // The limit counts bytes: an umlaut is one code page 850 byte.
      {3, kFile, std::string(31, '\x84'), true, "L3 31 umlaut bytes"},
      {3, kFile, std::string(32, '\x84'), false, "L3 32 umlaut bytes"},
  });
}

// The limit is on the number of dots and not on their place, so a leading, a trailing and a lone
// dot pass wherever one is allowed. Level 1 and 2 directories refuse even one, through their set,
// and level 4 takes names of nothing but dots up to the length limit.
TEST(IsValidNameTest, DotCount) {
  checkCases({
      // The dot may stand anywhere.
      {1, kFile, ".PROFILE", true, "L1 leading dot"},
      {1, kFile, "README.", true, "L1 trailing dot"},
      {1, kFile, ".", true, "L1 dot alone"},
      {2, kFile, ".profile", true, "L2 leading dot"},
      {3, kFile, "notes.", true, "L3 trailing dot"},
      {1, kFile, "A.B.C", false, "L1 file two dots"},
      {1, kFile, "..", false, "L1 file two dots alone"},
      {2, kFile, "a.b.c", false, "L2 file two dots"},
      {3, kFile, "a.b.c", false, "L3 file two dots"},
      {3, kDir, "a.b.c", false, "L3 directory two dots"},
      {3, kFile, "..", false, "L3 two dots alone"},
      {4, kFile, "a.b.c", true, "L4 file two dots"},
      {4, kDir, "a.b.c", true, "L4 directory two dots"},
      {4, kFile, "..", true, "L4 two dots alone"},
      {4, kDir, std::string(31, '.'), true, "L4 directory of 31 dots"},
      // The directory sets of levels 1 and 2 have no dot at all.
      {1, kDir, "DIR.X", false, "L1 directory with one dot"},
      {1, kDir, ".", false, "L1 directory dot alone"},
      {2, kDir, "dir.x", false, "L2 directory with one dot"},
      {3, kDir, "dir.x", true, "L3 directory with one dot"},
  });
}

// Only level 1 refuses lower case, and a single such letter anywhere is enough, as in
// "READMe.TXT". The same "readme.txt" passes at level 2, so nothing but the set separates the two.
TEST(IsValidNameTest, CaseSensitivity) {
  checkCases({
      {1, kFile, "readme.txt", false, "L1 lower case file"},
      {1, kFile, "README.txt", false, "L1 lower case extension"},
      {1, kFile, "READMe.TXT", false, "L1 one lower case letter"},
      {1, kDir, "sources", false, "L1 lower case directory"},
      {2, kFile, "readme.txt", true, "L2 lower case file"},
      {2, kDir, "sources", true, "L2 lower case directory"},
      {3, kFile, "readme.txt", true, "L3 lower case file"},
  });
}

TEST(IsValidNameTest, WriterBytesOnlyAtLevelsThreeAndFour) {
  // Goes through each added byte on its own, so a failure names the one that is wrong. The name is
  // four bytes without a dot, within even the shortest limit of 8, so neither length nor dots can
  // refuse it.
  for (const char b : kWriterExtraBytes) {
    const std::string name = std::string("ab") + b + "1";
    for (const LevelKind& r : kAllRules) {
      const bool expected = r.level >= 3;
      EXPECT_EQ(isValidName(r.level, r.kind, name), expected)
          << "case: byte " << hexByte(b) << " inside a name, " << describe(r.level, r.kind);
    }
  }
}

// The zero byte is added as a counted string because a plain literal would end at it and add
// nothing. It must be refused like the others and not be taken for the end of the name.
TEST(IsValidNameTest, BytesOutsideEverySetAreInvalidEverywhere) {
  // 0x82 is e acute and 0xF5 the real section sign of code page 850; neither
  // is in any set.
  const std::string foreign = std::string("#',;[]{}`\"*/:<>?\\|") + "\x82" + "\xF5" + "\x7F" +
                              "\xFF" + "\x14" + "\x16" + "\x98" + std::string(1, '\0');
  for (const char b : foreign) {
    // First, middle and last byte, so that no position escapes the test.
    const std::string names[] = {std::string(1, b) + "A1", "A" + std::string(1, b) + "1",
                                 "A1" + std::string(1, b)};
    // "A" and "1" are members of every set, and three bytes without a dot are within every limit,
    // so only the foreign byte can be the cause of a refusal.
    for (const std::string& name : names) {
      for (const LevelKind& r : kAllRules) {
        EXPECT_FALSE(isValidName(r.level, r.kind, name))
            << "case: byte " << hexByte(b) << " in a 3-byte name, " << describe(r.level, r.kind);
      }
    }
  }
}

// Where the tables above pick examples, this one goes through all 256 byte values for each rule,
// which catches a byte wrongly let in as well as one wrongly left out.
TEST(IsValidNameTest, EverySingleByteNameFollowsItsSet) {
  // A one-byte name is within every length and dot limit, so the set alone
  // decides; bytes at and above 0x80 must be compared unsigned.
  for (const LevelKind& r : kAllRules) {
    // Built once for each rule from the lists written out in this file, not from the program's
    // sets, so the two sides stay independent.
    const std::array<bool, 256> allowed = membersOf(allowedBytes(r.level, r.kind));
    // An int counter can reach 256 and end the loop; an unsigned char would wrap from 255 to 0 and
    // never stop.
    for (int b = 0; b < 256; ++b) {
      // The count and character form makes a name of length one even for byte 0, which a C string
      // would turn into an empty and therefore valid name.
      const std::string name(1, static_cast<char>(b));
      EXPECT_EQ(isValidName(r.level, r.kind, name), allowed[b])
          << "case: byte " << hexByte(b) << ", " << describe(r.level, r.kind);
    }
  }
}

// The other bytes of each name belong to the level's set, so the byte in question decides: the
// level 2 case leaves out the space, which that level lacks, and the level 1 case uses only digits
// and a capital. The pieces are joined since "\x151" or "\xF8C" would be read as one longer
// escape.
TEST(IsValidNameTest, SectionAndDegreeBytes) {
  // 0x15 is what the console shows as a section sign; the code page's own
  // section sign 0xF5 is not allowed.
  checkCases({
      {3, kFile, std::string("Para ") + "\x15" + "1", true, "L3 0x15"},
      {4, kDir, std::string("Para ") + "\x15" + "1", true, "L4 0x15"},
      {2, kFile, std::string("Para") + "\x15" + "1", false, "L2 0x15"},
      {3, kFile, std::string("Para ") + "\xF5" + "1", false, "L3 0xF5"},
      {4, kFile, std::string("Para ") + "\xF5" + "1", false, "L4 0xF5"},
      {3, kFile, std::string("20") + "\xF8" + "C", true, "L3 0xF8 degree"},
      {4, kDir, std::string("20") + "\xF8" + "C", true, "L4 0xF8 degree"},
      {1, kFile, std::string("20") + "\xF8" + "C", false, "L1 0xF8 degree"},
  });
}

// "A" is in every set and the names have no dot, so length alone can refuse them. The name exactly
// at the limit must pass, which shows that the limit is not set too low either.
TEST(IsValidNameTest, OverLengthFailsEvenWithValidBytes) {
  for (const LevelKind& r : kAllRules) {
    // The limits are written out here, 12 and 8 for files and directories at levels 1 and 2 and 31
    // above, and not read from the rule table, so a wrong entry there cannot hide itself.
    const int limit = r.level <= 2 ? (r.kind == kFile ? 12 : 8) : 31;
    EXPECT_FALSE(isValidName(r.level, r.kind, std::string(limit + 1, 'A')))
        << "case: one past the limit, " << describe(r.level, r.kind);
    // A length far beyond the limit is tried too, so that the check is not only right for the
    // first byte too many.
    EXPECT_FALSE(isValidName(r.level, r.kind, std::string(200, 'A')))
        << "case: far past the limit, " << describe(r.level, r.kind);
    EXPECT_TRUE(isValidName(r.level, r.kind, std::string(limit, 'A')))
        << "case: at the limit, " << describe(r.level, r.kind);
  }
}

// Takes the nearest levels on both sides, 0 and 5, and the extremes of the type, where arithmetic
// on the level, such as subtracting one to get an index, could overflow or reach outside a table.
TEST(IsValidNameTest, LevelOutsideOneToFourAcceptsNothing) {
  const CheckLevel levels[] = {0,
                               5,
                               -1,
                               100,
                               std::numeric_limits<CheckLevel>::min(),
                               std::numeric_limits<CheckLevel>::max()};
  // The empty name matters most: it passes at each level from 1 to 4, so its refusal here can come
  // only from the level itself.
  const std::string names[] = {"", "A", "README.TXT", "abc"};
  for (const CheckLevel level : levels) {
    for (const EntryKind kind : {kFile, kDir}) {
      for (const std::string& name : names) {
        EXPECT_FALSE(isValidName(level, kind, name))
            << "case: \"" << name << "\", " << describe(level, kind);
      }
    }
  }
}

}  // namespace
}  // namespace nmguard
