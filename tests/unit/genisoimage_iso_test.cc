// Tests of genisoimage's ISO 9660 identifiers against what its images
// held: every name case below was written alone with genisoimage 1.1.11
// -iso-level N and read back, every clash case written as one directory,
// the entries listed in the order readdir gave them.
#include "rules/genisoimage_iso.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nmguard {
namespace {

constexpr EntryKind kFile = EntryKind::FileEntry;
constexpr EntryKind kDir = EntryKind::DirectoryEntry;

// Parentheses are needed here: with braces the string would be built from a list of two
// characters.
std::string rep(std::size_t count, char c) {
  std::string s(count, c);
  return s;
}

// `n` in decimal, zero-padded to `width` digits.
std::string padded(std::size_t n, std::size_t width) {
  const std::string digits = std::to_string(n);
  // The comparison comes first because the subtraction is unsigned and would wrap around for a
  // number longer than width. Such a number is returned whole: padded(7, 2) is 07 and padded(123,
  // 2) is 123.
  return rep(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// One name alone in its directory, so no clash can change the result. A recorded file name has a
// dot even without an extension, while a directory gets none added.
struct NameCase {
  const char* what;
  int level;
  EntryKind kind;
  std::string name;
  std::string recorded;  // without ";1"
};

// Cases are repeated at several levels because the limits differ: level 1 cuts to 8.3, while
// levels 2 and 3 work towards 31 characters with the dot counted. At level 2 a base of 28 with
// .txt makes 32, so the base is cut to 27.
TEST(GenisoimageIsoName, RecordsNamesAsItsImagesHeldThem) {
  // Some rows look like mistakes but must stay. Without a dot, 30 characters are cut to 29
  // although 31 give 30. A name with a leading dot keeps only 15 characters at levels 2 and 3. In
  // "two.." the first dot separates and the last becomes an underscore, and in "a.b.~1" the dot
  // before the tilde does not start the extension. Characters are replaced byte by byte, so a
  // two-byte UTF-8 character gives two underscores, yet DEL passes through unchanged.
  const std::vector<NameCase> cases = {
      {"no dot", 1, kFile, "noext", "NOEXT."},
      {"no dot", 2, kFile, "noext", "NOEXT."},
      {"one extension", 1, kFile, "one.txt", "ONE.TXT"},
      {"one extension", 2, kFile, "one.txt", "ONE.TXT"},
      {"lower and mixed case", 1, kFile, "MiXeD.TxT", "MIXED.TXT"},
      {"lower and mixed case", 2, kFile, "MiXeD.TxT", "MIXED.TXT"},
      {"several dots: the last starts the extension", 1, kFile, "a.b.c", "A_B.C"},
      {"several dots: the last starts the extension", 2, kFile, "a.b.c", "A_B.C"},
      {"two dots in a row", 1, kFile, "a..b", "A_.B"},
      {"two dots in a row", 2, kFile, "a..b", "A_.B"},
      {"leading dot", 1, kFile, ".profile", "_PROFILE."},
      {"leading dot", 2, kFile, ".profile", "_PROFILE."},
      {"leading dot", 3, kFile, ".profile", "_PROFILE."},
      {"leading dot, one character", 1, kFile, ".x", "_X."},
      {"leading dot, one character", 2, kFile, ".x", "_X."},
      {"leading dot, 31 characters", 1, kFile, std::string(".") + rep(30, 'p'),
       std::string("_") + rep(7, 'P') + "."},
      {"leading dot, 31 characters", 2, kFile, std::string(".") + rep(30, 'p'),
       std::string("_") + rep(14, 'P') + "."},
      {"leading dot, 16 characters", 2, kFile, std::string(".") + rep(15, 'p'),
       std::string("_") + rep(14, 'P') + "."},
      {"leading dot, 17 characters", 2, kFile, std::string(".") + rep(16, 'p'),
       std::string("_") + rep(14, 'P') + "."},
      {"trailing dot", 1, kFile, "trail.", "TRAIL."},
      {"trailing dot", 2, kFile, "trail.", "TRAIL."},
      {"two trailing dots", 1, kFile, "two..", "TWO._"},
      {"two trailing dots", 2, kFile, "two..", "TWO._"},
      {"dot before a tilde", 2, kFile, "a.b.~1", "A.B__1"},
      {".tar.gz ending", 1, kFile, "x.tar.gz", "X.TGZ"},
      {".tar.gz ending", 2, kFile, "x.tar.gz", "X.TGZ"},
      {".ps.gz ending", 1, kFile, "doc.ps.gz", "DOC.PSZ"},
      {".ps.gz ending", 2, kFile, "doc.ps.gz", "DOC.PSZ"},
      {".tar.gz as the whole name", 2, kFile, ".tar.gz", "_TGZ."},
      {"characters d-characters lack", 1, kFile, "a b-c+d~e#f.t-t", "A_B_C_D_.T_T"},
      {"characters d-characters lack", 2, kFile, "a b-c+d~e#f.t-t", "A_B_C_D_E_F.T_T"},
      {"punctuation", 2, kFile, "!$%&'()*,;=@[]^`{}|<>?\\\"x", rep(24, '_') + "X."},
      {"control character", 2, kFile,
       "a\x01"
       "b",
       "A_B."},
      {"tab", 2, kFile, "a\tb", "A_B."},
      {"DEL kept", 2, kFile,
       "a\x7f"
       "b",
       "A\x7f"
       "B."},
      {"two-byte UTF-8 character", 1, kFile, "caf\xc3\xa9.txt", "CAF__.TXT"},
      {"two-byte UTF-8 character", 2, kFile, "caf\xc3\xa9.txt", "CAF__.TXT"},
      {"four-byte UTF-8 character", 2, kFile, "e\xf0\x9f\x98\x80.txt", "E____.TXT"},
      {"byte not UTF-8", 2, kFile, "bad\xff.txt", "BAD_.TXT"},
      {"digits and underscore", 1, kFile, "_under_9.__", "_UNDER_9.__"},
      {"digits and underscore", 2, kFile, "_under_9.__", "_UNDER_9.__"},
      {"level 1: 8.3 at the limit", 1, kFile, "12345678.123", "12345678.123"},
      {"level 1: base one past", 1, kFile, "123456789.123", "12345678.123"},
      {"level 1: extension one past", 1, kFile, "12345678.1234", "12345678.123"},
      {"level 1: long extension", 1, kFile, "ext.abcdefghij", "EXT.ABC"},
      {"no dot, 29 characters", 2, kFile, rep(29, 'a'), rep(29, 'A') + "."},
      {"no dot, 29 characters", 3, kFile, rep(29, 'a'), rep(29, 'A') + "."},
      {"no dot, 30 characters, cut to 29", 2, kFile, rep(30, 'a'), rep(29, 'A') + "."},
      {"no dot, 30 characters, cut to 29", 3, kFile, rep(30, 'a'), rep(29, 'A') + "."},
      {"no dot, 31 characters", 2, kFile, rep(31, 'a'), rep(30, 'A') + "."},
      {"no dot, 40 characters", 2, kFile, rep(40, 'a'), rep(30, 'A') + "."},
      {"base and .txt, 30 characters", 2, kFile, rep(26, 'b') + ".txt", rep(26, 'B') + ".TXT"},
      {"base and .txt, 30 characters", 3, kFile, rep(26, 'b') + ".txt", rep(26, 'B') + ".TXT"},
      {"base and .txt, 31 characters", 2, kFile, rep(27, 'b') + ".txt", rep(27, 'B') + ".TXT"},
      {"base and .txt, 32 characters", 2, kFile, rep(28, 'b') + ".txt", rep(27, 'B') + ".TXT"},
      {"extension of 15 with its dot", 2, kFile, std::string("ccc.") + rep(14, 'e'),
       std::string("CCC.") + rep(14, 'E')},
      {"extension of 16 with its dot", 2, kFile, std::string("ccc.") + rep(15, 'e'),
       std::string("CCC.") + rep(15, 'E')},
      {"extension of 17 with its dot", 2, kFile, std::string("ccc.") + rep(16, 'e'),
       std::string("CCC.") + rep(16, 'E')},
      {"long base, extension of 17 with its dot", 2, kFile, rep(20, 'c') + "." + rep(16, 'e'),
       rep(15, 'C') + "." + rep(15, 'E')},
      {"extension of 29 characters", 2, kFile, std::string("c.") + rep(29, 'e'),
       std::string("C.") + rep(29, 'E')},
      {"extension of 30 characters", 2, kFile, std::string("c.") + rep(30, 'e'),
       std::string("C.") + rep(29, 'E')},
      {"trailing dot, 29 characters", 2, kFile, rep(28, 'd') + ".", rep(28, 'D') + "."},
      {"trailing dot, 31 characters", 2, kFile, rep(30, 'd') + ".", rep(30, 'D') + "."},
      {"trailing dot, 32 characters", 2, kFile, rep(31, 'd') + ".", rep(30, 'D') + "."},
      {"directory with dots", 1, kDir, "dir.with.dots", "DIR_WITH.DOT"},
      {"directory with dots", 2, kDir, "dir.with.dots", "DIR_WITH.DOTS"},
      {"directory with a trailing dot", 1, kDir, "dirx.", "DIRX."},
      {"directory with a trailing dot", 2, kDir, "dirx.", "DIRX."},
      {"directory with a leading dot", 1, kDir, ".hidden", "_HIDDEN"},
      {"directory with a leading dot", 2, kDir, ".hidden", "_HIDDEN"},
      {"directory, lower case and a space", 1, kDir, "a dir", "A_DIR"},
      {"directory, lower case and a space", 2, kDir, "a dir", "A_DIR"},
      {"directory, 8 characters", 1, kDir, rep(8, 'D'), rep(8, 'D')},
      {"directory, 9 characters", 1, kDir, rep(9, 'D'), rep(8, 'D')},
      {"directory, 30 characters", 2, kDir, rep(30, 'D'), rep(30, 'D')},
      {"directory, 30 characters", 3, kDir, rep(30, 'D'), rep(30, 'D')},
      {"directory, 31 characters", 2, kDir, rep(31, 'D'), rep(31, 'D')},
      {"directory, 31 characters", 3, kDir, rep(31, 'D'), rep(31, 'D')},
      {"directory, 32 characters", 2, kDir, rep(32, 'D'), rep(31, 'D')},
      {"directory, 32 characters", 3, kDir, rep(32, 'D'), rep(31, 'D')},
      {"directory, 31 with an extension", 2, kDir, rep(26, 'E') + ".xxxx", rep(26, 'E') + ".XXXX"},
      {"directory, 32 with an extension", 2, kDir, rep(27, 'E') + ".xxxx", rep(27, 'E') + ".XXX"},
      {"directory, 31 characters then the dot", 2, kDir, rep(31, 'E') + ".x", rep(31, 'E')},
      {"directory, 30 characters, dot and more", 2, kDir, rep(30, 'E') + ".xxx",
       rep(30, 'E') + "."},
      {"directory, 8.3", 1, kDir, rep(8, 'E') + ".xxx", rep(8, 'E') + ".XXX"},
      {"directory, 8.4", 1, kDir, rep(8, 'E') + ".xxxx", rep(8, 'E') + ".XXX"},
  };
  for (const NameCase& c : cases) {
    // The level is printed because the same label is used for several levels.
    EXPECT_EQ(genisoimageIsoName(c.level, c.kind, c.name), c.recorded)
        << c.what << ", level " << c.level;
  }
}

// An entry as the tables write it; namesOf turns it into the type the rules take.
struct Entry {
  EntryKind kind;
  std::string name;
};

// recorded runs parallel to entries: recorded[i] is the identifier of entries[i]. The order of the
// entries is part of the case, since it decides which name stays and which number each other one
// gets.
struct ClashCase {
  const char* what;
  int level;
  std::vector<Entry> entries;  // in the order readdir gave them
  std::vector<std::string> recorded;
};

// Runs the rules on a whole directory, since a clash depends on all its names. The result is empty
// when no unique name can be made, so callers check it before use.
std::optional<std::vector<std::string>> namesOf(int level, const std::vector<Entry>& entries) {
  std::vector<DirectoryEntryName> list;
  list.reserve(entries.size());
  for (const Entry& e : entries)
    list.push_back({e.kind, e.name});
  return genisoimageIsoNames(level, list);
}

// Of the names that clash the first read keeps its identifier, and three-digit numbers are given
// out from the last read backwards, starting at 000. In the first case all three names become
// 12345678.123, so the third gets 12345000.123 and the second 12345001.123. A number replaces the
// end of the base only where room is lacking: 12345678 is cut to five characters, but EXT simply
// grows to EXT000.
TEST(GenisoimageIsoNames, NumbersClashesAsItsImagesHeldThem) {
  // At level 2 the base is cut to 31 less the number and the extension with its dot: for .TXT that
  // is 31 - 3 - 4 = 24. An extension of 28 leaves 0, so the base vanishes and 000. remains. With
  // 30 the room would be negative, and the base stays whole: C000. and 29 letters make 34
  // characters. In the case of 29 to 32 characters two different groups shorten to the same 27
  // letters, so the second group's name has 000 and the first group's must take 001.
  const std::vector<ClashCase> cases = {
      {"8.3 names equal once cut: the entry read first keeps the name, the last read gets 000",
       1,
       {{kFile, "12345678.1234"}, {kFile, "123456789.123"}, {kFile, "12345678.123"}},
       {"12345678.123", "12345001.123", "12345000.123"}},
      {"a number a name of the directory already has is skipped",
       1,
       {{kFile, "aaaaaaaa2.txt"}, {kFile, "aaaaa000.txt"}, {kFile, "aaaaaaaa1.txt"}},
       {"AAAAAAAA.TXT", "AAAAA000.TXT", "AAAAA001.TXT"}},
      {"extensions equal once cut",
       1,
       {{kFile, "ext.abcd"}, {kFile, "ext.abcdefghij"}},
       {"EXT.ABC", "EXT000.ABC"}},
      {"characters mapped alike, numbered from the last read",
       1,
       {{kFile, "x-y"}, {kFile, "X_Y"}, {kFile, "x+y"}, {kFile, "x y"}},
       {"X_Y.", "X_Y002.", "X_Y001.", "X_Y000."}},
      {"a directory clashes with a file of its name and dot, not with one without",
       1,
       {{kFile, "SAME.D"}, {kFile, "SAME"}, {kDir, "same"}, {kDir, "same.d"}},
       {"SAME.D", "SAME.", "SAME", "SAME000.D"}},
      {"level 1 directories cut to 8",
       1,
       {{kDir, rep(9, 'D')}, {kDir, rep(8, 'd')}, {kDir, rep(8, 'D')}},
       {rep(8, 'D'), "DDDDD001", "DDDDD000"}},
      {"files without a dot at 29 to 32 characters",
       2,
       {{kFile, rep(29, 'a')}, {kFile, rep(30, 'a')}, {kFile, rep(32, 'a')}, {kFile, rep(31, 'a')}},
       {rep(29, 'A') + ".", rep(27, 'A') + "001.", rep(30, 'A') + ".", rep(27, 'A') + "000."}},
      {"base names before .txt cut to make room for the number",
       2,
       {{kFile, rep(28, 'b') + ".txt"},
        {kFile, rep(27, 'b') + ".txt"},
        {kFile, rep(29, 'b') + ".txt"}},
       {rep(27, 'B') + ".TXT", rep(24, 'B') + "001.TXT", rep(24, 'B') + "000.TXT"}},
      {"an extension of 28 with its dot leaves no base name",
       2,
       {{kFile, "ccc." + rep(28, 'e')}, {kFile, "ccc." + rep(27, 'e')}},
       {"CCC." + rep(27, 'E'), "000." + rep(27, 'E')}},
      {"an extension of 30 with its dot keeps the base name and grows past 31",
       2,
       {{kFile, "c." + rep(29, 'e')}, {kFile, "c." + rep(30, 'e')}},
       {"C." + rep(29, 'E'), "C000." + rep(29, 'E')}},
      {"level 2 directories cut to 31",
       2,
       {{kDir, rep(31, 'D')}, {kDir, rep(32, 'D')}, {kDir, rep(33, 'D')}},
       {rep(31, 'D'), rep(28, 'D') + "001", rep(28, 'D') + "000"}},
      {"a file renamed for a directory and one renamed for a file",
       3,
       {{kDir, "dir.x"}, {kFile, "DIR.X"}, {kFile, "Dir.x"}},
       {"DIR.X", "DIR001.X", "DIR000.X"}},
      {"leading dots cut to the same 15",
       3,
       {{kFile, "." + rep(31, 'p')}, {kFile, "." + rep(30, 'p')}},
       {"_" + rep(14, 'P') + ".", "_" + rep(14, 'P') + "000."}},
  };
  for (const ClashCase& c : cases) {
    const std::optional<std::vector<std::string>> got = namesOf(c.level, c.entries);
    // ASSERT, because the next line reads the optional, which must hold a value.
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.recorded) << c.what;
  }
}

// Forty names equal once cut, as readdir gave them: the first read kept the
// name, the second got 012 and the last 000, the digits counting 0-9 then
// A-Z.
TEST(GenisoimageIsoNames, NumbersInBase36) {
  // The position in this string is the digit's value, so 10 is A and 35 is Z.
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The names are deliberately out of numeric order: the numbers given must follow the position in
  // the list, not the digits in the name. With forty names the count also passes 35, where the
  // second digit comes into use.
  const int order[] = {32, 16, 36, 25, 13, 38, 10, 0,  30, 22, 3,  21, 7,  24,
                       37, 19, 8,  18, 5,  33, 35, 12, 14, 31, 15, 39, 17, 34,
                       6,  26, 1,  28, 9,  4,  11, 2,  23, 29, 27, 20};
  std::vector<Entry> entries;
  for (const int n : order)
    entries.push_back({kFile, rep(32, 'm') + padded(static_cast<std::size_t>(n), 2)});
  const std::optional<std::vector<std::string>> got = namesOf(2, entries);
  ASSERT_TRUE(got.has_value());
  // Checked before the loop, which indexes the result by the entries' positions.
  ASSERT_EQ(got->size(), entries.size());
  EXPECT_EQ((*got)[0], rep(30, 'M') + ".");
  // Starts at 1 because the entry read first keeps the plain name.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    // Counts back from the end: the last entry, at 39, gets 0 and the one at 1 gets 38.
    const std::size_t n = entries.size() - 1 - i;
    // The first digit stays 0 because n is at most 38, well below 36 * 36 = 1296. For 38 the
    // others are 38 / 36 = 1 and 38 % 36 = 2, which gives 012.
    const std::string number = {'0', digits[n / 36], digits[n % 36]};
    EXPECT_EQ((*got)[i], rep(27, 'M') + number + ".") << "entry read at " << i;
  }
  EXPECT_EQ((*got)[1], rep(27, 'M') + "012.");
  EXPECT_EQ((*got)[entries.size() - 1], rep(27, 'M') + "000.");
}

// 46,656 names equal at level 1 were written; with one more genisoimage
// stopped ("Unable to generate unique name"). 46,656 numbers but one:
// AAAAA + AAA is the name they all clash on.
std::vector<Entry> equalAtLevel1(std::size_t count) {
  std::vector<Entry> entries;
  entries.reserve(count);
  // Eight letters fill the level 1 base, so the five digits are cut off and only serve to make the
  // names differ before the cut. Five digits are enough for the largest count used, 46657.
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back({kFile, rep(8, 'a') + padded(i, 5)});
  return entries;
}

TEST(GenisoimageIsoNames, UsesEveryNumberButTheClashingName) {
  // This is 36 * 36 * 36. The first name needs no number, which leaves 46655 names for the 46655
  // numbers other than AAA, an exact fit.
  const std::size_t count = 46656;
  const std::optional<std::vector<std::string>> got = namesOf(1, equalAtLevel1(count));
  ASSERT_TRUE(got.has_value());
  // A set drops duplicates, so an equal size proves that no identifier was given twice.
  EXPECT_EQ(std::set<std::string>(got->begin(), got->end()).size(), count);
  EXPECT_EQ(got->front(), "AAAAAAAA.");
  // The second entry is the last to be numbered and so gets the highest number, ZZZ, while the
  // last entry gets 000.
  EXPECT_EQ((*got)[1], "AAAAAZZZ.");
  EXPECT_EQ(got->back(), "AAAAA000.");
}

// One name more leaves 46656 names for 46655 numbers. The whole directory then gets no result, not
// a partial list.
TEST(GenisoimageIsoNames, GivesUpWhenTheNumbersRunOut) {
  EXPECT_FALSE(namesOf(1, equalAtLevel1(46657)).has_value());
}

// The first three share the base README but differ after the dot, so none is numbered. Only case
// and the added dot change: the file readme gets a final dot, the directory docs does not.
TEST(GenisoimageIsoNames, NamesThatDoNotClashKeepTheirIdentifiers) {
  const std::vector<Entry> entries = {
      {kFile, "readme"}, {kFile, "README.TXT"}, {kDir, "readme.d"}, {kDir, "docs"}};
  const std::optional<std::vector<std::string>> got = namesOf(1, entries);
  ASSERT_TRUE(got.has_value());
  // The extra parentheses keep the macro from taking the commas in the braces as separators
  // between its arguments.
  EXPECT_EQ(*got, (std::vector<std::string>{"README.", "README.TXT", "README.D", "DOCS"}));
}

}  // namespace
}  // namespace nmguard
