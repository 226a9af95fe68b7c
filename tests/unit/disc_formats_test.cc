// Tests of the disc format table: names at and one past each limit, the
// characters each format refuses, clash keys, depth, path length, file size
// and the media estimate.
#include "rules/disc_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "rule_cases.h"
#include "rules/iso9660.h"
#include "rules/media.h"
#include "rules/writers.h"

namespace nmguard {
namespace {

constexpr DiscFormat kIso1 = DiscFormat::Iso9660Level1;
constexpr DiscFormat kIso2 = DiscFormat::Iso9660Level2;
constexpr DiscFormat kIso3 = DiscFormat::Iso9660Level3;
constexpr DiscFormat kJoliet = DiscFormat::Joliet;
constexpr DiscFormat kJolietLong = DiscFormat::JolietLong;
constexpr DiscFormat kRockRidge = DiscFormat::RockRidge;
constexpr DiscFormat kUdf = DiscFormat::Udf;
constexpr Writer kXorriso = Writer::Xorriso;
constexpr Writer kGenisoimage = Writer::Genisoimage;

// Repeats a whole string, where std::string(n, c) can repeat a single byte only. The count is in
// copies, not bytes: repeat(kEAcute, 127) is 254 bytes long. A count of zero or less gives an
// empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// These three tell the units of length apart. Ten copies of kEAcute are 20 bytes but 10 characters
// and 10 UTF-16 units; one kEmoji is 4 bytes, 1 character and 2 units. A limit counted in the
// wrong unit therefore fails at least one case below.
const std::string kEAcute = "\xC3\xA9";         // U+00E9, two bytes, one UTF-16 unit
const std::string kAlpha = "\xCE\xB1";          // U+03B1, outside 8-bit CS0
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

// What a name case expects: no finding, or the kinds, in order.
struct NameCase {
  DiscFormat format;
  EntryKind kind;
  std::string name;
  // Compared as a whole vector, so order and repeats matter: a name with two faults of the same
  // kind needs that kind twice.
  std::vector<FindingKind> expected;
  std::string label;
};

// Gives the kinds as enum numbers, each followed by a space, for the failure message. It is empty
// when there was no finding, so a missing finding shows as nothing after "found kinds".
std::string kindsOf(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings)
    out += std::to_string(static_cast<int>(f.kind)) + " ";
  return out;
}

// Runs each case through checkEntryName and compares just the kinds of the findings. Limits,
// lengths, offsets and counts are not looked at here, which is why the tests below fetch single
// findings and examine them separately. EXPECT rather than ASSERT lets the remaining cases run
// after a failure.
void checkNames(const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    const std::vector<Finding> findings = checkEntryName(c.format, c.kind, c.name);
    std::vector<FindingKind> kinds;
    for (const Finding& f : findings)
      kinds.push_back(f.kind);
    EXPECT_EQ(kinds, c.expected) << "case: " << c.label << " (" << formatName(c.format)
                                 << (c.kind == kFile ? " file" : " directory") << "), found kinds "
                                 << kindsOf(findings);
  }
}

const std::vector<FindingKind> kFine = {};
const std::vector<FindingKind> kLong = {FindingKind::TooLong};
const std::vector<FindingKind> kChar = {FindingKind::CharacterNotAllowed};
// The length finding stands before the character finding, as checkEntryName reports them in that
// order; swapping the two would fail the comparison in checkNames.
const std::vector<FindingKind> kLongChar = {FindingKind::TooLong, FindingKind::CharacterNotAllowed};
const std::vector<FindingKind> kLongAndChar = {FindingKind::TooLong,
                                               FindingKind::CharacterNotAllowed};

// ---------------------------------------------------------------------------
// The table

TEST(DiscFormatTableTest, NamesParseBackInAnyCaseAndNothingElseParses) {
  // One spelling for each entry of kAllDiscFormats, in the same order, because the loop below
  // indexes this array with a counter of its own. A format added to the list needs its spelling
  // added here at the same position.
  const char* names[] = {"iso9660-1",   "iso9660-2", "iso9660-3", "joliet",
                         "joliet-long", "rockridge", "udf"};
  int i = 0;
  for (const DiscFormat f : kAllDiscFormats) {
    EXPECT_EQ(formatName(f), names[i]) << "case: row " << i;
    EXPECT_EQ(parseFormatName(names[i]), f) << "case: " << names[i];
    // Ties a row of the rule table to its enum value, so that a rule entered at the wrong place is
    // noticed even when names still parse correctly.
    EXPECT_EQ(formatRule(f).format, f) << "case: row " << i << " is its own format";
    ++i;
  }
  // The last one holds a NUL: a name is compared whole, not as a C string.
  for (const std::string& wrong :
       {std::string(), std::string("joliet "), std::string("iso9660"), std::string("jolietlong"),
        std::string("iso9660-4"), std::string("rock-ridge"), std::string("udf\0", 4)}) {
    // Parsing ignores case but forgives nothing else: a trailing space is not trimmed, a missing
    // or additional hyphen is not tolerated, and a common beginning such as "iso9660" selects no
    // level.
    EXPECT_EQ(parseFormatName(wrong), std::nullopt) << "case: \"" << wrong << "\"";
  }
  // As a user types them.
  const std::pair<const char*, DiscFormat> typed[] = {{"ISO9660-1", DiscFormat::Iso9660Level1},
                                                      {"Joliet", DiscFormat::Joliet},
                                                      {"Joliet-Long", DiscFormat::JolietLong},
                                                      {"RockRidge", DiscFormat::RockRidge},
                                                      {"UDF", DiscFormat::Udf}};
  for (const auto& [name, format] : typed)
    EXPECT_EQ(parseFormatName(name), format) << "case: " << name;
}

// Levels 2 and 3 differ in file size alone; every other pair differs in a
// name, depth or path rule.
TEST(DiscFormatTableTest, SameNameRulesOnlyForLevelsTwoAndThree) {
  // Takes every ordered pair, so the comparison is also checked for symmetry and for a format
  // paired with itself.
  for (const DiscFormat a : kAllDiscFormats) {
    for (const DiscFormat b : kAllDiscFormats) {
      // True for four ordered pairs: 2 with 2, 2 with 3, 3 with 2 and 3 with 3. The two pairs of
      // equal formats are covered by a == b as well, which does no harm to the expected value.
      const bool levelsTwoAndThree = (a == kIso2 || a == kIso3) && (b == kIso2 || b == kIso3);
      EXPECT_EQ(sameNameRules(a, b), a == b || levelsTwoAndThree)
          << "case: " << formatName(a) << " and " << formatName(b);
    }
  }
}

// ---------------------------------------------------------------------------
// Names at and one past each limit

TEST(CheckEntryNameTest, IsoLevelOneEightDotThree) {
  // At level 1 base and extension have limits of their own, 8 and 3. The leading-dot rows depend
  // on what follows the dot: ".ABC" is an empty base with an extension of 3, but the 7 letters of
  // ".PROFILE" do not fit an extension, so the dot joins the base. That makes 8 characters, within
  // the limit, one of them not allowed. ".PROFILES" has 9 and gets both findings.
  checkNames({
      {kIso1, kFile, "README.TXT", kFine, "8.3 upper case"},
      {kIso1, kFile, "ABCDEFGH.XYZ", kFine, "base 8, extension 3"},
      {kIso1, kFile, "ABCDEFGHI.XYZ", kLong, "base 9"},
      {kIso1, kFile, "ABCDEFGH.WXYZ", kLong, "extension 4"},
      {kIso1, kFile, "ABCDEFGH", kFine, "no dot, 8"},
      {kIso1, kFile, "ABCDEFGHI", kLong, "no dot, 9"},
      {kIso1, kFile, "README.", kFine, "empty extension"},
      {kIso1, kDir, "ABCDEFGH", kFine, "directory 8"},
      {kIso1, kDir, "ABCDEFGHI", kLong, "directory 9"},
      // xorriso records these as ".AB" and "_PROFILE.": a leading dot with
      // too much after it for an extension is a character like any other.
      {kIso1, kFile, ".AB", kFine, "leading dot: an extension of 2"},
      {kIso1, kFile, ".ABC", kFine, "leading dot: an extension of 3"},
      {kIso1, kFile, ".PROFILE", kChar, "leading dot before 7: no extension, the dot replaced"},
      {kIso1, kFile, ".PROFILES", kLongAndChar, "leading dot before 8: 9 in the base"},
      {kIso2, kFile, ".PROFILE", kFine, "level 2: an extension of 7"},
  });
  // The base has 9 characters against 8 and the extension 4 against 3. Each part gets a finding of
  // its own, base first, instead of one finding for the whole name.
  const std::vector<Finding> both = checkEntryName(kIso1, kFile, "ABCDEFGHI.WXYZ");
  // ASSERT stops the test here if the count is wrong, since the lines after it index the vector.
  ASSERT_EQ(both.size(), 2u) << "case: base and extension both too long";
  EXPECT_EQ(both[0].part, NamePart::Base);
  EXPECT_EQ(both[0].limit, 8u);
  EXPECT_EQ(both[0].length, 9u);
  EXPECT_EQ(both[1].part, NamePart::Extension);
  EXPECT_EQ(both[1].limit, 3u);
  EXPECT_EQ(both[1].length, 4u);
}

TEST(CheckEntryNameTest, IsoLevelsTwoAndThreeCountBaseAndExtensionWithoutTheDot) {
  const std::string a27 = std::string(27, 'A');
  for (const DiscFormat f : {kIso2, kIso3}) {
    // The limit for a file applies to the sum of base and extension, so a27 + ".TXT" passes with
    // 30 counted characters although the string has 31. A directory has no such split and may have
    // 31, one more than a file.
    checkNames({
        {f, kFile, a27 + ".TXT", kFine, "27 + 3 = 30"},
        {f, kFile, a27 + "A.TXT", kLong, "28 + 3 = 31"},
        {f, kFile, std::string(30, 'A'), kFine, "30 without a dot"},
        {f, kFile, std::string(31, 'A'), kLong, "31 without a dot"},
        {f, kFile, "A." + std::string(29, 'B'), kFine, "1 + 29"},
        {f, kDir, std::string(31, 'D'), kFine, "directory 31"},
        {f, kDir, std::string(32, 'D'), kLong, "directory 32"},
        {f, kFile, "ABCDEFGHI.WXYZ", kFine, "past 8.3 is fine here"},
    });
  }
  // Base 28 and extension 3 are each possible alone; only their sum of 31 is past 30. The finding
  // therefore names the whole name as the part, unlike level 1, where it names base or extension.
  const std::vector<Finding> over = checkEntryName(kIso2, kFile, a27 + "A.TXT");
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0].part, NamePart::Whole);
  EXPECT_EQ(over[0].unit, LengthUnit::Characters);
  EXPECT_EQ(over[0].limit, 30u);
  EXPECT_EQ(over[0].length, 31u);
}

TEST(CheckEntryNameTest, IsoCharactersAndDots) {
  for (const DiscFormat f : {kIso1, kIso2, kIso3}) {
    // Lower case is a finding although recording a name merely upper-cases it: the check asks
    // whether the name is allowed as written. A directory has no separator dot here, so even the
    // single dot of "DIR.X" is reported, while a file may have one.
    checkNames({
        {f, kFile, "A_1.B_2", kFine, "underscore and digits"},
        {f, kFile, "Readme.txt", kChar, "lower case"},
        {f, kFile, "DATA.TAR.GZ", kChar, "a second dot"},
        {f, kFile, "WHAT?.TXT", kChar, "question mark"},
        {f, kFile, "X;1", kChar, "semicolon"},
        {f, kFile, "A B", kChar, "space"},
        {f, kFile, "A-B", kChar, "hyphen"},
        {f, kFile, "GR" + std::string("\xC3\x96") + "SSE", kChar, "O umlaut"},
        {f, kFile, std::string("A\xFF"), kChar, "byte that is not UTF-8"},
        {f, kDir, "DIR.X", kChar, "directory with a dot"},
        {f, kDir, "DIR_X", kFine, "directory with an underscore"},
    });
  }
  // Which character, where, and how many: the separator is the last dot.
  const std::vector<Finding> dots = checkEntryName(kIso2, kFile, "DATA.TAR.GZ");
  // The dot at offset 4 is the offender; the one before "GZ" is the separator and is not counted,
  // hence a count of 1 for a name with two dots.
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].character, U'.');
  EXPECT_EQ(dots[0].offset, 4u);
  EXPECT_EQ(dots[0].count, 1u);
  const std::vector<Finding> lower = checkEntryName(kIso2, kFile, "Readme.txt");
  // All refused characters of a name share one finding, which shows the first and counts the rest.
  // In "Readme.txt" these are "eadme" and "txt", 5 + 3 = 8, the first at offset 1.
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_EQ(lower[0].character, U'e');
  EXPECT_EQ(lower[0].offset, 1u);
  EXPECT_EQ(lower[0].count, 8u);
  const std::vector<Finding> umlaut = checkEntryName(kIso2, kFile, "GR\xC3\x96SSE");
  // A valid two-byte sequence is reported as its code point, U+00D6, not as its first byte 0xC3.
  ASSERT_EQ(umlaut.size(), 1u);
  EXPECT_EQ(umlaut[0].character, U'\u00D6');
  EXPECT_FALSE(umlaut[0].invalidByte);
  EXPECT_EQ(umlaut[0].offset, 2u);
  const std::vector<Finding> invalid = checkEntryName(kIso2, kFile, "AB\xFF");
  // A byte that cannot be decoded is reported by its own value. Since 0xFF is also the number of a
  // real character, U+00FF, invalidByte is what tells the two apart.
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0].character, 0xFFu);
  EXPECT_TRUE(invalid[0].invalidByte);
  EXPECT_EQ(invalid[0].offset, 2u);
  // A character counts one towards the length however many bytes it takes.
  checkNames({
      {kIso1, kDir, repeat(kEAcute, 8), kChar, "8 two-byte characters are 8 long"},
      {kIso1,
       kDir,
       repeat(kEAcute, 9),
       {FindingKind::TooLong, FindingKind::CharacterNotAllowed},
       "9 two-byte characters are 9 long"},
  });
}

TEST(CheckEntryNameTest, JolietCountsUtf16UnitsWithTheDot) {
  struct Limit {
    DiscFormat format;
    int limit;
  };
  for (const Limit& l : {Limit{kJoliet, 64}, Limit{kJolietLong, 103}}) {
    // The dot counts in Joliet, unlike in ISO 9660. With the limit 64, 60 characters and ".txt"
    // make 64 and pass, and 61 with ".txt" make 65 and fail. The two-byte rows pass at the same n,
    // which rules out counting bytes.
    const int n = l.limit;
    checkNames({
        {l.format, kFile, std::string(n, 'b'), kFine, "at the limit"},
        {l.format, kFile, std::string(n + 1, 'b'), kLong, "one past"},
        {l.format, kFile, std::string(n - 4, 'c') + ".txt", kFine, "at the limit with a dot"},
        // The writer tested keeps this one: see the writer comparison.
        {l.format, kFile, std::string(n - 3, 'c') + ".txt", kLong, "one past with a dot"},
        {l.format, kDir, std::string(n, 'D'), kFine, "directory at the limit"},
        {l.format, kDir, std::string(n + 1, 'D'), kLong, "directory one past"},
        {l.format, kFile, repeat(kEAcute, n), kFine, "two-byte characters at the limit"},
        {l.format, kFile, repeat(kEAcute, n + 1), kLong, "two-byte characters one past"},
    });
  }
  // 62 + 2 units reach the limit exactly, so the single finding is about the character, not the
  // length.
  const std::vector<Finding> units = checkEntryName(kJoliet, kFile, std::string(62, 'x') + kEmoji);
  ASSERT_EQ(units.size(), 1u) << "case: 62 + a character beyond U+FFFF is 64 units";
  EXPECT_EQ(units[0].kind, FindingKind::CharacterNotAllowed);
  // This name has 64 characters but 65 units. The length finding appears only if surrogate pairs
  // count as two, and it comes first in the result.
  const std::vector<Finding> over = checkEntryName(kJoliet, kFile, std::string(63, 'x') + kEmoji);
  ASSERT_EQ(over.size(), 2u) << "case: 63 + a character beyond U+FFFF is 65 units";
  EXPECT_EQ(over[0].unit, LengthUnit::Utf16Units);
  EXPECT_EQ(over[0].limit, 64u);
  EXPECT_EQ(over[0].length, 65u);
}

TEST(CheckEntryNameTest, JolietCharacters) {
  for (const DiscFormat f : {kJoliet, kJolietLong}) {
    // Literals are split after a hex escape wherever the next letter is a hex digit: "\x01b" would
    // be one escape of value 0x1B, and "\xFFalid" would run on into the "a". Joining the pieces
    // changes the name tested or does not compile.
    checkNames({
        {f, kFile, "Größe & Co (1999) [x] 'y' \"z\" <a> |b| #c.txt", kFine,
         "Windows-unsafe but Joliet-safe"},
        {f, kFile, "what?.txt", kChar, "question mark"},
        {f, kFile, "x;1", kChar, "semicolon"},
        {f, kFile, "a*b", kChar, "asterisk"},
        {f, kFile, "a:b", kChar, "colon"},
        {f, kFile, "a\\b", kChar, "backslash"},
        {f, kFile,
         std::string("a\x01"
                     "b"),
         kChar, "U+0001"},
        {f, kFile,
         std::string("a\x1F"
                     "b"),
         kChar, "U+001F"},
        {f, kFile, "a b", kFine, "U+0020"},
        {f, kFile,
         "a\x7F"
         "b",
         kFine, "U+007F"},
        {f, kFile, "a" + kEmoji, kChar, "beyond U+FFFF: UCS-2 cannot hold it"},
        {f, kFile,
         std::string("inv\xFF"
                     "alid"),
         kChar, "byte that is not UTF-8"},
        {f, kFile, std::string("\xC0\xAF"), kChar, "overlong slash"},
        {f, kFile, std::string("\xED\xA0\x80"), kChar, "encoded surrogate"},
        {f, kDir, "dir.with.dots", kFine, "dots in a directory"},
    });
  }
  const std::vector<Finding> f = checkEntryName(kJoliet, kFile, "a" + kEmoji + "?");
  // The emoji and the question mark share one finding. The count of 2 is in characters: by UTF-16
  // units it would be 3, by bytes 5.
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].character, U'\U0001F600');
  EXPECT_EQ(f[0].offset, 1u);
  EXPECT_EQ(f[0].count, 2u);
  const std::vector<Finding> overlong = checkEntryName(kJoliet, kFile, "\xC0\xAF");
  // The bytes 0xC0 0xAF are an overlong spelling of "/". They must be refused as two separate
  // bytes and not decoded to a slash, so the finding shows the first byte and no code point.
  ASSERT_EQ(overlong.size(), 1u);
  EXPECT_TRUE(overlong[0].invalidByte);
  EXPECT_EQ(overlong[0].character, 0xC0u);
  EXPECT_EQ(overlong[0].count, 2u) << "case: each byte of an overlong form is one character";
}

TEST(CheckEntryNameTest, RockRidgeCountsBytes) {
  // Length is in bytes here: 127 two-byte characters and "x" are 127 * 2 + 1 = 255 and pass, while
  // 128 of them are 256 and fail. The NUL case gives std::string an explicit length of 3, because
  // a plain literal would end at the NUL and test just "a".
  checkNames({
      {kRockRidge, kFile, std::string(255, 'r'), kFine, "255 bytes"},
      {kRockRidge, kFile, std::string(256, 'r'), kLong, "256 bytes"},
      {kRockRidge, kFile, repeat(kEAcute, 127) + "x", kFine, "255 bytes of two-byte characters"},
      {kRockRidge, kFile, repeat(kEAcute, 128), kLong, "256 bytes of two-byte characters"},
      {kRockRidge, kFile, "what?*:;\\.txt", kFine, "any byte"},
      {kRockRidge, kFile,
       std::string("inv\xFF"
                   "alid"),
       kFine, "byte that is not UTF-8"},
      {kRockRidge, kFile, std::string("a\0b", 3), kChar, "NUL"},
      {kRockRidge, kDir, "a/b", kChar, "slash"},
      {kRockRidge, kDir, std::string(256, 'r'), kLong, "directory 256 bytes"},
  });
}

TEST(CheckEntryNameTest, UdfCs0Widths) {
  // The limit depends on the widest character. While all are up to U+00FF a name may have 254; a
  // single character above that makes the whole name 16-bit, and 127 units remain, which is the
  // same 254 bytes. So 126 times "u" and kAlpha pass with 127 units, but one more "u" fails, far
  // below 254 characters.
  checkNames({
      {kUdf, kFile, std::string(254, 'u'), kFine, "254 8-bit characters"},
      {kUdf, kFile, std::string(255, 'u'), kLong, "255 8-bit characters"},
      {kUdf, kFile, repeat(kEAcute, 254), kFine, "254 characters up to U+00FF"},
      {kUdf, kFile, repeat(kEAcute, 255), kLong, "255 characters up to U+00FF"},
      {kUdf, kFile, std::string(126, 'u') + kAlpha, kFine, "127 16-bit units"},
      {kUdf, kFile, std::string(127, 'u') + kAlpha, kLong, "128 16-bit units"},
      // genisoimage ends a name before a character past U+FFFF, so the
      // pair is a character it cannot record, but it counts to the length.
      {kUdf, kFile, std::string(125, 'u') + kEmoji, kChar, "125 + a pair = 127 units"},
      {kUdf, kFile, std::string(126, 'u') + kEmoji, kLongChar, "126 + a pair = 128 units"},
      {kUdf, kDir, std::string(255, 'u'), kLong, "directory 255 8-bit characters"},
      {kUdf, kFile, "Case.TXT <x>|\"", kFine, "case, spaces, what Windows refuses"},
      {kUdf, kFile, "what?", kChar, "genisoimage replaces '?'"},
      {kUdf, kFile, "a*b:c;d\\e", kChar, "and * : ; backslash"},
      {kUdf, kFile, "a\x7F", kChar, "and DEL"},
      {kUdf, kFile, std::string("a\0b", 3), kChar, "NUL"},
      {kUdf, kFile, "a/b", kChar, "slash"},
      {kUdf, kFile,
       std::string("inv\xFF"
                   "alid"),
       kChar, "byte that is not UTF-8"},
  });
  // The unit of the finding follows the width chosen for the name: UTF-16 units against 127 for
  // this one, characters against 254 for the plain name below. A message built from limit and unit
  // would mislead if the two were mixed.
  const std::vector<Finding> wide = checkEntryName(kUdf, kFile, std::string(127, 'u') + kAlpha);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].unit, LengthUnit::Utf16Units);
  EXPECT_EQ(wide[0].limit, 127u);
  EXPECT_EQ(wide[0].length, 128u);
  const std::vector<Finding> narrow = checkEntryName(kUdf, kFile, std::string(255, 'u'));
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0].unit, LengthUnit::Characters);
  EXPECT_EQ(narrow[0].limit, 254u);
  EXPECT_EQ(narrow[0].length, 255u);
}

// ---------------------------------------------------------------------------
// Clash keys

struct ClashCase {
  // Two names for one directory, given to the same writer, format and entry kind. The flag says
  // whether their keys must be equal; rows with false guard against keys that merge names the disc
  // keeps apart.
  Writer writer;
  DiscFormat format;
  EntryKind kind;
  std::string a;
  std::string b;
  bool clash;
  std::string label;
};

TEST(ClashKeyTest, PairsThatTheFormatCannotTellApart) {
  // Names exactly as long as the Joliet and joliet-long limits; appending to them gives names that
  // differ only in what is cut off.
  const std::string b64 = std::string(64, 'b');
  const std::string b103 = std::string(103, 'b');
  // Equal keys come from equal recorded forms, compared without case where the format is read that
  // way. Of 61 and 62 times "c" with ".txt", xorriso keeps the extension and cuts both to 61 times
  // "c" and ".txt", so they clash. genisoimage takes the first 64 units, which leaves ".tx" after
  // 61 and ".t" after 62, so they do not. The same pair can thus have opposite results for the two
  // writers.
  const ClashCase cases[] = {
      {kXorriso, kIso1, kFile, "Readme.txt", "README.TXT", true, "case"},
      {kXorriso, kIso1, kFile, "README", "README.", true, "no extension and an empty one"},
      {kXorriso, kIso1, kFile, "ABCDEFGH.TXT", "ABCDEFGHI.TXT", true, "base cut to 8"},
      {kXorriso, kIso1, kFile, "ABCD.TXT", "ABCD.TXTX", true, "extension cut to 3"},
      {kXorriso, kIso1, kFile, "what?.txt", "WHAT_.TXT", true, "replaced by the underscore"},
      {kXorriso, kIso1, kFile, "data.tar.gz", "DATA_TAR.GZ", true, "an earlier dot"},
      {kXorriso, kIso1, kFile, ".ABCD", "_ABCD", true,
       "a leading dot before too long an extension"},
      {kXorriso, kIso1, kFile, ".ABC", "_ABC", false, "a leading dot before an extension of 3"},
      {kXorriso, kIso2, kFile, ".ABCD", "_ABCD", false, "level 2 keeps the extension"},
      {kXorriso, kIso1, kFile, "ABC.TXT", "ABC.TXU", false, "different extensions"},
      {kXorriso, kIso1, kDir, "ABCDEFGH", "ABCDEFGHIJ", true, "directory cut to 8"},
      {kXorriso, kIso2, kFile, "ABCDEFGHI.TXT", "ABCDEFGH.TXT", false, "level 2 keeps 9"},
      {kXorriso, kIso2, kFile, std::string(27, 'A') + ".TXT", std::string(40, 'A') + ".TXT", true,
       "level 2 cuts the base to leave the extension"},
      {kXorriso, kIso2, kDir, std::string(31, 'D'), std::string(32, 'D'), true,
       "directory cut to 31"},
      {kXorriso, kIso3, kDir, std::string(30, 'D'), std::string(31, 'D'), true,
       "directories of 30 and 31: xorriso cuts to 30"},
      {kXorriso, kIso3, kDir, std::string(29, 'D'), std::string(30, 'D'), false,
       "directories of 29 and 30"},
      {kXorriso, kIso1, kDir, "dir.with.dots", "dir.with.abc", false,
       "level 1: directories cut as file names"},
      {kXorriso, kIso1, kFile, "end", "end.", true, "level 1: a final dot is the empty extension"},
      {kXorriso, kIso1, kDir, "d", "d.", true, "level 1: a directory's final dot is dropped"},
      {kXorriso, kIso2, kFile, "end", "end.", false, "level 2: a final dot is recorded as '_'"},
      {kXorriso, kIso3, kDir, "apache", "apache.", false,
       "level 3: a directory's final dot is recorded as '_'"},
      {kXorriso, kIso3, kDir, "apache.", "APACHE_", true, "level 3: the final dot as '_'"},
      {kXorriso, kJoliet, kFile, "Readme.txt", "README.TXT", true, "Joliet is read without case"},
      {kXorriso, kJoliet, kFile,
       "Gr\xC3\xB6\xC3\x9F"
       "e",
       "GR\xC3\x96\xC3\x9F"
       "E",
       true, "Latin-1 case"},
      {kXorriso, kJoliet, kFile,
       "\xC5\x81"
       "odz",
       "\xC5\x82"
       "odz",
       true, "Latin Extended-A case"},
      {kXorriso, kJoliet, kFile, "\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86", true,
       "Greek case"},
      {kXorriso, kJoliet, kFile, "\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", true,
       "Cyrillic case"},
      {kXorriso, kJoliet, kFile,
       "stra\xC3\x9F"
       "e",
       "STRASSE", false, "sharp s is not folded to ss"},
      {kXorriso, kJoliet, kFile, b64, b64 + "b", true, "cut to 64"},
      {kXorriso, kJoliet, kFile, std::string(63, 'b'), b64, false, "63 and 64"},
      {kXorriso, kJoliet, kFile, std::string(61, 'c') + ".txt", std::string(62, 'c') + ".txt", true,
       "cut keeping the extension"},
      {kXorriso, kJoliet, kFile, "what?.txt", "what_.txt", true, "replaced by the underscore"},
      {kXorriso, kJoliet, kDir, "Music", "MUSIC", true, "directories too"},
      {kXorriso, kJolietLong, kFile, b64, b64 + "b", false, "joliet-long keeps 65"},
      {kXorriso, kJolietLong, kFile, b103, b103 + "b", true, "joliet-long cuts to 103"},
      {kXorriso, kRockRidge, kFile, "Readme.txt", "README.TXT", false, "Rock Ridge keeps case"},
      {kXorriso, kRockRidge, kFile, "what?.txt", "what_.txt", false, "Rock Ridge keeps every byte"},
      {kXorriso, kUdf, kFile, "Readme.txt", "README.TXT", true,
       "UDF folds case, as Windows reads it"},
      {kXorriso, kUdf, kFile, std::string(254, 'u'), std::string(255, 'u'), true, "UDF cut to 254"},
      {kXorriso, kUdf, kFile, std::string(126, 'u') + kAlpha, std::string(126, 'u') + kAlpha + "x",
       true, "UDF cut to 127 units"},
      {kXorriso, kUdf, kFile, std::string(253, 'u'), std::string(254, 'u'), false,
       "UDF 253 and 254"},
      // genisoimage: identifiers byte by byte, Joliet cut without the
      // extension and ended before a character past U+FFFF.
      {kGenisoimage, kIso3, kDir, std::string(30, 'D'), std::string(31, 'D'), false,
       "genisoimage keeps directories of 31"},
      {kGenisoimage, kIso2, kDir, std::string(31, 'D'), std::string(32, 'D'), true,
       "genisoimage cuts a directory to 31"},
      {kGenisoimage, kIso2, kFile, std::string(29, 'N'), std::string(30, 'N'), true,
       "genisoimage cuts a file name without a dot of 30 to 29"},
      {kXorriso, kIso2, kFile, std::string(29, 'N'), std::string(30, 'N'), false,
       "xorriso keeps a file name without a dot of 30"},
      {kGenisoimage, kIso1, kFile, "caf\xC3\xA9.txt", "caf__.txt", true,
       "genisoimage makes a two-byte letter two underscores"},
      {kGenisoimage, kIso1, kFile, "caf\xC3\xA9.txt", "caf_.txt", false,
       "genisoimage: not one underscore"},
      {kXorriso, kIso1, kFile, "caf\xC3\xA9.txt", "caf_.txt", true,
       "xorriso makes a letter one underscore"},
      {kGenisoimage, kIso2, kFile, ".profile", "_profile", true,
       "genisoimage replaces a leading dot at level 2 too"},
      {kGenisoimage, kIso2, kFile, "Readme.txt", "README.TXT", true, "genisoimage: case"},
      {kGenisoimage, kJoliet, kFile, std::string(61, 'c') + ".txt", std::string(62, 'c') + ".txt",
       false, "genisoimage cuts a Joliet name's extension away"},
      {kGenisoimage, kJoliet, kFile, b64 + "x.txt", b64 + "y.doc", true,
       "genisoimage keeps a Joliet name's first 64"},
      {kGenisoimage, kJolietLong, kFile, b103 + "x.txt", b103 + "y.doc", true,
       "genisoimage keeps a joliet-long name's first 103"},
      {kGenisoimage, kJoliet, kFile, "e" + kEmoji + "x", "e" + kEmoji + "y", true,
       "genisoimage ends a Joliet name before a character past U+FFFF"},
      {kXorriso, kJoliet, kFile, "e" + kEmoji + "x", "e" + kEmoji + "y", false,
       "xorriso replaces a character past U+FFFF and goes on"},
      {kGenisoimage, kJoliet, kFile,
       "a\x7F"
       "b",
       "a_b", true, "genisoimage replaces DEL in Joliet"},
  };
  for (const ClashCase& c : cases) {
    // Only equality of the two keys is tested, never their content. The form of a key may change
    // freely as long as the same pairs stay equal and the same pairs stay different.
    EXPECT_EQ(
        clashKey(c.writer, c.format, c.kind, c.a) == clashKey(c.writer, c.format, c.kind, c.b),
        c.clash)
        << "case: " << c.label << " (" << formatName(c.format) << ", " << writerName(c.writer)
        << ")";
  }
}

// What xorriso -as mkisofs records a name as, measured from its images
// (see the writer comparison for the same names checked there).
TEST(RecordedNameTest, AsTheWriterRecordsIt) {
  const struct {
    Writer writer;
    DiscFormat format;
    EntryKind kind;
    std::string name;
    std::string recorded;
    // Holds the original bytes of each distinct replaced character, in order of first appearance,
    // and says nothing about cuts or upper-casing. "letter to Bob.doc" lists one space for its
    // two, and "readme.txt" lists none although its letters change. A character can be listed
    // without an underscore standing for it: genisoimage ends a Joliet name before an emoji, so
    // "smile" is recorded and the emoji is still reported.
    std::string replaced;  // replacedCharacters, joined
    const char* label;
  } cases[] = {
      {kXorriso, kIso1, kFile, "README.TXT", "README.TXT", "", "level 1: held as it is"},
      {kXorriso, kIso1, kFile, "readme.txt", "README.TXT", "", "level 1: only upper-cased"},
      {kXorriso, kIso1, kFile, "README", "README.", "", "level 1: a file identifier has its dot"},
      {kXorriso, kIso1, kFile, "letter to Bob.doc", "LETTER_T.DOC", " ",
       "level 1: cut to 8.3, space"},
      {kXorriso, kIso1, kFile, "what?.txt", "WHAT_.TXT", "?", "level 1: the question mark"},
      {kXorriso, kIso1, kFile, ".profile", "_PROFILE.", ".",
       "level 1: a leading dot is no separator"},
      {kXorriso, kIso1, kFile, ".hidden.tar.gz", "_HIDDEN_.GZ", ".",
       "level 1: every dot but the last"},
      {kXorriso, kIso1, kFile, "a?b*c?", "A_B_C_.", "?*", "each replaced character once, in order"},
      {kXorriso, kIso1, kFile, "bad\xFF.txt", "BAD_.TXT", "\xFF", "a byte that is not UTF-8"},
      {kXorriso, kIso1, kDir, "Sub.Dir", "SUB.DIR", "", "a directory's dot kept, as a file's"},
      {kXorriso, kIso1, kDir, "dir.with.dots", "DIR_WITH.DOT", ".", "a directory cut as a file"},
      {kXorriso, kIso3, kDir, "dir.with.dots", "DIR_WITH.DOTS", ".",
       "level 3: a directory's last dot"},
      {kXorriso, kIso2, kFile, "end.", "END_.", ".", "levels 2 and 3: a final dot replaced"},
      {kXorriso, kIso1, kFile, "end.", "END.", "", "level 1: a final dot kept"},
      {kXorriso, kIso3, kDir, "apache.", "APACHE_", ".",
       "levels 2 and 3: a directory's final dot replaced too"},
      {kXorriso, kIso1, kDir, "apache.", "APACHE", "", "level 1: a directory's final dot dropped"},
      {kXorriso, kIso2, kDir, repeat("d", 31), repeat("D", 30), "", "level 2: xorriso cuts at 30"},
      {kXorriso, kIso2, kDir, repeat("d", 30), repeat("D", 30), "", "level 2: 30 as it is"},
      {kXorriso, kIso2, kFile, "archive.tar.gz", "ARCHIVE_TAR.GZ", ".", "level 2: inner dot"},
      {kXorriso, kJoliet, kFile, "what?.txt", "what_.txt", "?", "Joliet: the question mark"},
      {kXorriso, kJoliet, kFile, "Mixed Case.txt", "Mixed Case.txt", "",
       "Joliet keeps case and spaces"},
      {kXorriso, kJoliet, kFile, "smile" + kEmoji + ".txt", "smile_.txt", kEmoji,
       "Joliet: a character past UCS-2 is one underscore"},
      {kXorriso, kJoliet, kFile, repeat("L", 70) + ".txt", repeat("L", 61) + ".txt", "",
       "Joliet: cut to 64 without the dot, the extension kept"},
      {kXorriso, kJolietLong, kFile, repeat("L", 70) + ".txt", repeat("L", 70) + ".txt", "",
       "joliet-long holds 103"},
      {kXorriso, kRockRidge, kFile, "a?b\xFF", "a?b\xFF", "", "Rock Ridge records every byte"},
      {kXorriso, kUdf, kFile, "Mixed?Case", "Mixed_Case", "?",
       "UDF keeps case, genisoimage replaces '?'"},
      {kXorriso, kUdf, kFile, "smile" + kEmoji + ".txt", "smile", kEmoji,
       "genisoimage ends a UDF name before a character past U+FFFF"},
      {kXorriso, kUdf, kFile, repeat("u", 255), repeat("u", 254), "", "UDF cut to 254"},
      {kXorriso, kUdf, kFile, "bad\xFF", "bad\xFF", "\xFF", "UDF cannot encode a byte not UTF-8"},
      // genisoimage, as its images hold the names (genisoimage_iso_test has
      // the identifiers in full).
      {kGenisoimage, kIso1, kFile, "caf\xC3\xA9.txt", "CAF__.TXT", "\xC3\xA9",
       "genisoimage level 1: a letter of two bytes is two underscores"},
      {kGenisoimage, kIso2, kFile, ".profile", "_PROFILE.", ".",
       "genisoimage level 2: a leading dot replaced, no extension"},
      {kGenisoimage, kIso2, kFile, repeat("n", 30), repeat("N", 29) + ".", "",
       "genisoimage level 2: a file without a dot of 30 cut to 29"},
      {kGenisoimage, kIso2, kDir, repeat("d", 31), repeat("D", 31), "",
       "genisoimage level 2: a directory of 31 as it is"},
      {kGenisoimage, kIso2, kFile, "data.tar.gz", "DATA.TGZ", "",
       "genisoimage: .tar.gz shortened, its dots no characters replaced"},
      {kGenisoimage, kIso2, kFile, "two..", "TWO._", ".", "genisoimage: a second dot replaced"},
      {kGenisoimage, kIso2, kFile, "a\x7F", "A\x7F.", "", "genisoimage keeps DEL"},
      {kGenisoimage, kIso1, kDir, "Sub.Dir", "SUB.DIR", "", "genisoimage: a directory's dot"},
      {kGenisoimage, kJoliet, kFile, repeat("L", 70) + ".txt", repeat("L", 64), "",
       "genisoimage Joliet: cut to 64, the extension with it"},
      {kGenisoimage, kJoliet, kFile, "smile" + kEmoji + ".txt", "smile", kEmoji,
       "genisoimage Joliet: ended before a character past U+FFFF"},
      {kGenisoimage, kJoliet, kFile,
       "a\x7F"
       "b",
       "a_b", "\x7F", "genisoimage Joliet: DEL"},
      {kGenisoimage, kJoliet, kFile, "x<y|z", "x<y|z", "", "genisoimage Joliet keeps <>|"},
  };
  for (const auto& c : cases) {
    // Replacing and cutting work together here. In ".hidden.tar.gz" at level 1 the last dot
    // separates "GZ"; the other dots become underscores, giving "_HIDDEN_TAR", and the cut to 8
    // leaves "_HIDDEN_".
    EXPECT_EQ(recordedName(c.writer, c.format, c.kind, c.name), c.recorded) << "case: " << c.label;
    std::string replaced;
    // Offset and size are byte positions in the original name, so the substring restores what the
    // user typed. For "caf\xC3\xA9.txt" that is offset 3 and size 2, both bytes of the letter,
    // even where genisoimage writes an underscore for each byte.
    for (const NameChar& r : replacedCharacters(c.writer, c.format, c.name))
      replaced += c.name.substr(r.offset, r.size);
    EXPECT_EQ(replaced, c.replaced) << "case: " << c.label;
    // The yes-or-no function has to agree with the list on every row; a rule changed in one of
    // them alone fails here.
    EXPECT_EQ(replacesCharacters(c.writer, c.format, c.name), !c.replaced.empty())
        << "case: " << c.label;
  }
}

// What genisoimage's byte-by-byte identifiers add to the check of a name
// at the ISO 9660 levels; nothing for xorriso, whose names the check
// follows.
TEST(WriterNameFindingsTest, WhatTheCheckLeavesUnsaid) {
  // 20 letters of two bytes each. With ".TXT" that makes 24 characters but 44 bytes, so the name
  // is within the check's limit of 30 and past a limit counted in bytes.
  const std::string eAcute20 = repeat(kEAcute, 20);
  const struct {
    Writer writer;
    DiscFormat format;
    EntryKind kind;
    std::string name;
    std::vector<FindingKind> added;
    // Zero in rows that add no TooLong finding, where it is never compared.
    std::uint64_t limit;  // of an added TooLong finding
    const char* label;
  } cases[] = {
      {kGenisoimage,
       kIso2,
       kFile,
       repeat("N", 30),
       {FindingKind::TooLong},
       29,
       "a file without a dot of 30 is cut to 29"},
      {kXorriso, kIso2, kFile, repeat("N", 30), {}, 0, "xorriso keeps it"},
      {kGenisoimage, kIso2, kFile, repeat("N", 29), {}, 0, "29 as it is"},
      {kGenisoimage,
       kIso2,
       kFile,
       eAcute20 + ".TXT",
       {FindingKind::TooLong},
       31,
       "24 characters of 44 bytes: cut, though no longer than the standard allows"},
      {kGenisoimage,
       kIso2,
       kFile,
       ".PROFILE",
       {FindingKind::CharacterNotAllowed},
       0,
       "a leading dot replaced where the check takes it for the extension's"},
      {kXorriso, kIso2, kFile, ".PROFILE", {}, 0, "xorriso keeps the leading dot"},
      {kGenisoimage, kIso2, kFile, "DATA.TAR.GZ", {}, 0, "the short form of .tar.gz is no cut"},
      {kGenisoimage, kIso2, kDir, repeat("D", 31), {}, 0, "a directory of 31 as it is"},
      {kGenisoimage, kJoliet, kFile, repeat("N", 30), {}, 0, "not for Joliet"},
  };
  for (const auto& c : cases) {
    const std::vector<Finding> checked = checkEntryName(c.format, c.kind, c.name);
    // The order of calls matters: checkEntryName runs first and its findings are handed on in a
    // copy, so that the additions can be told from what was there before.
    std::vector<Finding> found = checked;
    DecodedName decoded;
    decodeName(c.name, decoded);
    appendWriterNameFindings(c.writer, c.format, c.kind, decoded, found);
    std::vector<FindingKind> added;
    for (const Finding& f : found) {
      // A kind counts as added only if the plain check did not report it already. For the name
      // with 20 accented letters the check has reported CharacterNotAllowed, so TooLong alone is
      // expected as new. Another finding of a kind already present would pass unnoticed here.
      const bool before = std::any_of(checked.begin(), checked.end(),
                                      [&](const Finding& g) { return g.kind == f.kind; });
      if (before) continue;
      added.push_back(f.kind);
      if (f.kind == FindingKind::TooLong) {
        EXPECT_EQ(f.limit, c.limit) << "case: " << c.label;
        // The added length is the byte size of the name, 44 for the accented one and 30 for the
        // plain one, because genisoimage works on identifiers byte by byte. Its unit must say so,
        // or the number would contradict the character count of the ordinary check.
        EXPECT_EQ(f.length, c.name.size()) << "case: " << c.label;
        EXPECT_EQ(f.unit, LengthUnit::Bytes) << "case: " << c.label;
      }
    }
    EXPECT_EQ(added, c.added) << "case: " << c.label;
  }
}

// Windows trouble is found for the formats whose names Windows shows, and
// in Joliet not for what Joliet replaces anyway.
TEST(WindowsNameFindingTest, OnlyWhereWindowsReadsTheName) {
  const struct {
    DiscFormat format;
    std::string name;
    WindowsTrouble trouble;
    const char* label;
  } cases[] = {
      {kJoliet, "aux.txt", WindowsTrouble::ReservedName, "Joliet: a device name"},
      {kUdf, "CON", WindowsTrouble::ReservedName, "UDF: a device name"},
      {kJolietLong, "x<y", WindowsTrouble::Character, "joliet-long: '<'"},
      {kJoliet, "a?b", WindowsTrouble::None, "Joliet replaces '?' anyway"},
      {kUdf, "a?b", WindowsTrouble::None, "genisoimage replaces '?' in UDF"},
      {kUdf, "a|b", WindowsTrouble::Character, "UDF records '|'"},
      {kUdf, "trail. ", WindowsTrouble::TrailingSpace, "UDF: a trailing space"},
      {kIso1, "CON", WindowsTrouble::None, "ISO 9660: not looked for"},
      {kRockRidge, "CON", WindowsTrouble::None, "Rock Ridge: not looked for"},
      {kJoliet, "CONSOLE", WindowsTrouble::None, "a near miss"},
  };
  for (const auto& c : cases) {
    const std::optional<Finding> f = checkWindowsName(c.format, c.name);
    // No finding and WindowsTrouble::None are treated as the same result, so a row expecting None
    // passes when the optional is empty. "a?b" is such a row: the question mark is replaced before
    // Windows could see it. In "trail. " the last character decides, and the dot before it is not
    // what gets reported.
    EXPECT_EQ(f ? f->trouble : WindowsTrouble::None, c.trouble) << "case: " << c.label;
    if (f) {
      EXPECT_EQ(f->kind, FindingKind::WindowsName) << "case: " << c.label;
    }
  }
}

TEST(FindClashesTest, EveryMemberOfAGroupNamesAnother) {
  // Entries 0, 2 and 3 differ only in case. One of them is a directory, since files and
  // directories share one set of names and can clash with each other. Entries 1 and 4 must not
  // appear in the result.
  const std::vector<DirectoryEntryName> entries = {
      {kFile, "Readme.txt"}, {kFile, "other.txt"}, {kFile, "README.TXT"},
      {kDir, "readme.TXT"},  {kFile, "single"},
  };
  const auto clashes = findClashes(kXorriso, kJoliet, entries);
  // One pair for each member of the group, in the order of the entries: first is the member's
  // index, and other is the index of a different member. The first member points to the second, 0
  // to 2, and the later ones point back to the first, 2 to 0 and 3 to 0. No member may name
  // itself.
  ASSERT_EQ(clashes.size(), 3u);
  EXPECT_EQ(clashes[0].first, 0u);
  EXPECT_EQ(clashes[0].second.other, 2u);
  EXPECT_EQ(clashes[1].first, 2u);
  EXPECT_EQ(clashes[1].second.other, 0u);
  EXPECT_EQ(clashes[2].first, 3u);
  EXPECT_EQ(clashes[2].second.other, 0u);
  EXPECT_EQ(clashes[0].second.kind, FindingKind::Clash);
  EXPECT_TRUE(findClashes(kXorriso, kRockRidge, entries).empty()) << "case: Rock Ridge keeps case";
}

// ---------------------------------------------------------------------------
// Depth, path length, file size

TEST(DepthTest, EightLevelsForIsoNoneElsewhere) {
  for (const DiscFormat f : {kIso1, kIso2, kIso3}) {
    // The root counts as level 1, so level 8 is seven directories below it and still allowed.
    EXPECT_EQ(checkDepth(f, 1), std::nullopt) << "case: root, " << formatName(f);
    EXPECT_EQ(checkDepth(f, 8), std::nullopt) << "case: level 8, " << formatName(f);
    const std::optional<Finding> deep = checkDepth(f, 9);
    ASSERT_TRUE(deep.has_value()) << "case: level 9, " << formatName(f);
    EXPECT_EQ(deep->kind, FindingKind::TooDeep);
    EXPECT_EQ(deep->limit, 8u);
    EXPECT_EQ(deep->length, 9u);
  }
  for (const DiscFormat f : {kJoliet, kJolietLong, kRockRidge, kUdf}) {
    // A depth far past any ISO 9660 limit, to show that these formats have no limit of their own
    // and not merely a higher one.
    EXPECT_EQ(checkDepth(f, 1000), std::nullopt) << "case: level 1000, " << formatName(f);
  }
}

TEST(PathLengthTest, AsEachFormatCountsIt) {
  struct PathCase {
    DiscFormat format;
    std::string path;
    std::uint64_t length;
    bool tooLong;
    std::string label;
    // Stands last with a default so that rows for files can leave it out; rows for directories add
    // it after the label. A field placed behind it would force those rows to spell it out.
    EntryKind kind = EntryKind::FileEntry;
  };
  const std::string a31 = std::string(31, 'A');
  const std::string u511 = std::string(511, 'u');
  const std::string r64 = std::string(64, 'R');
  const std::string q70 = std::string(70, 'Q');
  // Seven directories of 31 and their separators: 224.
  const std::string d7 = repeat(a31 + "/", 7);
  // Names count as they would be recorded, not as given. "ABCDEFGHIJ/ABCDEFGHIJK.TEXT" at level 1
  // is 8 for the directory, 1 for the separator and 8 + 1 + 3 + 2 = 14 for the file, 23 in all.
  // UDF is different: u511 counts its full 511, though a single UDF name holds 254. Its width is
  // chosen for each name, so 511 times kAlpha and "/x" are 1022 + 1 + 1 = 1024.
  const PathCase cases[] = {
      // ISO 9660 counts the identifiers as recorded (ECMA-119 6.8.2.1): a
      // file's with its dot and ";1", no leading separator.
      {kIso2, d7 + std::string(28, 'F'), 255, false, "file without extension: 224 + 28 + '.;1'"},
      {kIso2, d7 + std::string(29, 'F'), 256, true, "file without extension: 224 + 29 + '.;1'"},
      {kIso3, d7 + std::string(25, 'F') + ".TXT", 255, false, "file with extension at 255"},
      {kIso3, d7 + std::string(26, 'F') + ".TXT", 256, true, "file with extension at 256"},
      {kIso2, d7 + std::string(28, 'F') + ".", 255, false, "an empty extension as none"},
      {kIso2, d7 + std::string(30, 'D'), 254, false, "a directory has no dot nor ';1'",
       EntryKind::DirectoryEntry},
      {kIso2, d7 + std::string(31, 'D'), 255, false, "a directory at 255",
       EntryKind::DirectoryEntry},
      {kIso2, d7 + "D/" + std::string(30, 'D'), 256, true, "a directory at 256",
       EntryKind::DirectoryEntry},
      {kIso2, std::string(40, 'a') + "/" + std::string(40, 'b') + ".txt", 65, false,
       "names cut as recorded: 31 + 1 + 27 + '.TXT;1'"},
      {kIso1, "A/B/C.TXT", 11, false, "separators count one each, ';1' two"},
      {kIso1, "ABCDEFGHIJ/ABCDEFGHIJK.TEXT", 8 + 1 + 14, false, "level 1 cuts to 8 and 8.3"},
      {kIso1, ".profile", 11, false, "level 1: a leading dot replaced, a dot added"},
      {kIso2, repeat(kEAcute, 20), 23, false, "characters, not bytes"},
      // As xorriso measured: R64/S53/x is kept, R64/S54/x left out; the
      // directory R64/S54 kept, R64/S55 left out. A path counts one byte for
      // the root, and one for each separator and two a unit of each name.
      {kJoliet, r64 + "/" + std::string(53, 'S') + "/x", 240, false, "a file's path of 240"},
      {kJoliet, r64 + "/" + std::string(54, 'S') + "/x", 242, true, "a file's path of 242"},
      {kJoliet, r64 + "/" + std::string(54, 'S'), 239, false, "a directory's path of 239",
       EntryKind::DirectoryEntry},
      {kJoliet, r64 + "/" + std::string(55, 'S'), 241, true, "a directory's path of 241",
       EntryKind::DirectoryEntry},
      {kJoliet, q70 + "/" + std::string(49, 'T') + "/yy", 2 + 128 + 1 + 98 + 1 + 4, false,
       "names counted as recorded, cut to 64"},
      // Seven levels of 56: 120 units with the separators, yet 233 bytes,
      // which xorriso keeps (measured on /usr/lib).
      {kJoliet, repeat(std::string(16, 'g') + "/", 6) + std::string(14, 'n'), 2 + 6 * 33 + 28,
       false, "separators count one byte, not a unit"},
      {kJoliet, "x", 4, false, "the root's byte and separator"},
      {kJoliet, std::string(64, 'R') + "/" + std::string(52, 'S') + "/" + std::string(4, 'D'),
       2 + 128 + 1 + 104 + 1 + 8, true, "a directory of 244", EntryKind::DirectoryEntry},
      {kJoliet, std::string(64, 'R') + "/" + std::string(53, 'S') + "/D", 240, false,
       "a directory of 240", EntryKind::DirectoryEntry},
      {kJoliet, std::string(64, 'R') + "/" + std::string(53, 'S') + "/DD", 242, true,
       "a directory of 242", EntryKind::DirectoryEntry},
      // The extension is kept and its dot not counted: 64 + 5 as 65.
      {kJoliet, "ds/v1/" + std::string(64, 'b') + ".yaml", 2 + 4 + 1 + 4 + 1 + 130, false,
       "a cut name with an extension"},
      {kJoliet, std::string(54, 'g') + "/" + std::string(64, 'b') + ".yaml", 2 + 108 + 1 + 130,
       true, "a cut name with an extension, at 241 though 239 if cut to 64"},
      {kJoliet, std::string(48, 'g') + "/" + std::string(70, 'd'), 2 + 96 + 1 + 128, false,
       "a cut name without an extension"},
      {kJolietLong, std::string(5000, 'j'), 2 + 2 * 103, false, "Joliet-long has no path limit"},
      {kRockRidge, repeat(kEAcute, 10) + "/x", 22, false, "Rock Ridge counts bytes"},
      {kUdf, u511 + "/" + u511, 1023, false, "1023 bytes"},
      {kUdf, u511 + "/" + u511 + "u", 1024, true, "1024 bytes"},
      {kUdf, repeat(kEAcute, 1023), 1023, false, "8-bit characters count one"},
      {kUdf, repeat(kAlpha, 511) + "/x", 1024, true, "16-bit characters count two"},
  };
  for (const PathCase& c : cases) {
    const std::string label = "case: " + c.label + " (" + std::string(formatName(c.format)) + ")";
    // The length is compared in every row, also where no finding is expected, so an error in
    // counting shows even far from a limit.
    EXPECT_EQ(pathLength(c.format, c.kind, c.path), c.length) << label;
    const std::optional<Finding> f = checkPathLength(c.format, c.kind, c.path);
    EXPECT_EQ(f.has_value(), c.tooLong) << label;
    if (f) {
      // The finding must carry the same length and unit that the separate functions give, since
      // both describe one measurement.
      EXPECT_EQ(f->length, c.length) << label;
      EXPECT_EQ(f->unit, pathLengthUnit(c.format)) << label;
    }
  }
}

// The checker measures a directory's path once and adds a separator and
// each entry's name: that sum must be the entry's whole path length.
TEST(PathLengthTest, DirectoryPathPlusNameIsTheEntrysPath) {
  // The three directory names exercise a cut at the ISO 9660 levels, non-ASCII letters, and a name
  // of 70 characters that is past Joliet's 64 but within joliet-long's 103. In Joliet this path is
  // 2 + 80 + 1 + 10 + 1 + 128 = 222 bytes.
  const std::string directory =
      std::string(40, 'd') + "/" + "Gr\xC3\xB6\xC3\x9F" + "e/" + repeat(kEAcute, 70);
  const std::string names[] = {
      "x",
      "README",
      "a.b.c",
      ".profile",
      std::string(40, 'n') + ".text",
      "Readme.",
      "what?.txt",
      repeat(kAlpha, 90),
      repeat(kEmoji, 3) + ".dat",
  };
  for (const DiscFormat f : kAllDiscFormats) {
    for (const std::string& name : names) {
      for (const EntryKind kind : {kFile, kDir}) {
        DecodedName decoded;
        decodeName(name, decoded);
        // With "x" in Joliet the sum is 222 + 1 + 2 = 225, and measuring the joined path must give
        // the same. This holds only if each name is measured independently of its neighbours: a
        // width or cut decided for the whole path would break it. The second expectation below
        // adds no separator, because a path directly under the root has its leading one, where the
        // format counts it, in the root's share.
        EXPECT_EQ(pathLength(f, directory) + 1 + nameLength(f, kind, decoded),
                  pathLength(f, kind, directory + "/" + name))
            << "case: " << name << (kind == kFile ? " file" : " directory") << " in "
            << formatName(f);
        // The root's own share (Joliet's two bytes) and the name.
        EXPECT_EQ(pathLength(f, std::string_view()) + nameLength(f, kind, decoded),
                  pathLength(f, kind, name))
            << "case: " << name << " alone in " << formatName(f);
      }
    }
  }
}

TEST(FileSizeTest, FourGibibytesUnlessExtentsChain) {
  // 4 GiB - 1, the largest size that fits in 32 bits and so the most that one extent can state.
  constexpr std::uint64_t kLast = 0xFFFFFFFFu;
  struct SizeCase {
    DiscFormat format;
    // Whether a file may be split over several extents. It lifts the limit for level 3, Joliet,
    // joliet-long and Rock Ridge, but not for level 1, which stays limited in both rows. UDF has
    // no limit even without it.
    bool withLevel3;
    bool limited;
  };
  const SizeCase cases[] = {
      {kIso1, false, true},      {kIso1, true, true},        {kIso2, false, true},
      {kIso3, true, false},      {kIso3, false, true},       {kJoliet, false, true},
      {kJoliet, true, false},    {kJolietLong, false, true}, {kJolietLong, true, false},
      {kRockRidge, false, true}, {kRockRidge, true, false},  {kUdf, false, false},
  };
  for (const SizeCase& c : cases) {
    const std::string label = std::string(formatName(c.format)) +
                              (c.withLevel3 ? " in several extents" : " in one extent");
    EXPECT_EQ(checkFileSize(c.format, kLast, c.withLevel3), std::nullopt)
        << "case: 4 GiB - 1, " << label;
    // One byte more is exactly 4 GiB. The finding has to report the last allowed size as its
    // limit, not the first refused one.
    const std::optional<Finding> over = checkFileSize(c.format, kLast + 1, c.withLevel3);
    EXPECT_EQ(over.has_value(), c.limited) << "case: 4 GiB, " << label;
    if (over) {
      EXPECT_EQ(over->kind, FindingKind::FileTooLarge);
      EXPECT_EQ(over->limit, kLast);
      EXPECT_EQ(over->length, kLast + 1);
    }
    EXPECT_EQ(checkFileSize(c.format, 0, c.withLevel3), std::nullopt) << "case: empty, " << label;
    // A writer whose extents end a byte short.
    const std::optional<Finding> shortExtent =
        checkFileSize(c.format, kLast, c.withLevel3, kLast - 1);
    // The optional last argument lowers what one extent holds. With kLast - 1 a file of kLast
    // bytes is one byte too large, though the same size passed above without it. Formats that
    // chain extents, and UDF, are unaffected by the smaller extent.
    EXPECT_EQ(shortExtent.has_value(), c.limited) << "case: 4 GiB - 1, shorter extent, " << label;
  }
}

// ---------------------------------------------------------------------------
// Media

TEST(MediaTest, TableAndNames) {
  struct MediumCase {
    const char* name;
    std::uint64_t sectors;
  };
  // In the order of kAllMedia, because the loop picks rows by a counter. The sizes are in sectors,
  // the unit fileSectors returns, so file sizes must be converted before they are compared with
  // them.
  const MediumCase cases[] = {{"cd74", 333000},  {"cd80", 360000},   {"dvd5", 2295104},
                              {"dvd9", 4173824}, {"bd25", 12219392}, {"bd50", 24438784}};
  int i = 0;
  for (const Medium m : kAllMedia) {
    EXPECT_EQ(mediumName(m), cases[i].name) << "case: row " << i;
    EXPECT_EQ(mediumSectors(m), cases[i].sectors) << "case: " << cases[i].name;
    EXPECT_EQ(parseMediumName(cases[i].name), m) << "case: " << cases[i].name;
    ++i;
  }
  for (const char* wrong : {"", "cd", "dvd", "bd100", "cd74 ", "cd-74"}) {
    // As with format names, case is ignored but spaces, hyphens and shortened names are not
    // accepted, and the empty string gives no medium.
    EXPECT_EQ(parseMediumName(wrong), std::nullopt) << "case: \"" << wrong << "\"";
  }
  EXPECT_EQ(parseMediumName("CD74"), Medium::Cd74) << "case: in capitals";
  EXPECT_EQ(parseMediumName("Dvd5"), Medium::Dvd5) << "case: capitalised";
}

TEST(MediaTest, FileSectorsRoundUp) {
  // A started sector counts as a whole one, and an empty file takes none. The last row guards the
  // way of rounding: adding 2047 before dividing would wrap around at UINT64_MAX to 2046 and give
  // 0 sectors, so the remainder has to be handled without that addition.
  const std::uint64_t cases[][2] = {{0, 0},    {1, 1},    {2047, 1},
                                    {2048, 1}, {2049, 2}, {UINT64_MAX, UINT64_MAX / 2048 + 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(fileSectors(c[0]), c[1]) << "case: " << c[0] << " bytes";
  }
}

}  // namespace
}  // namespace nmguard
