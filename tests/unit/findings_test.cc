// Tests of the packed findings: every kind with the values it keeps, at the
// edges of the variable-length numbers, read back one after another.
#include "check/engine/findings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nmguard {
namespace {

// Pairs what encodeFinding is given with what must be read back. The entry and kind inside
// expected keep their defaults and are never compared: expectSame gets both from the case instead.
struct RoundTripCase {
  const char* name;
  std::size_t entry;
  Finding finding;
  StoredFinding expected;  // entry and kind set from the case
};

// Takes the limit before the length, while stored() takes the length first: measured(..., 8, 9) is
// matched by stored(9, 8, 0).
Finding measured(FindingKind kind, LengthUnit unit, std::uint64_t limit, std::uint64_t length) {
  Finding f{kind};
  f.unit = unit;
  f.limit = limit;
  f.length = length;
  return f;
}

// These values read back from the general fields: the character from length, the offset from limit
// and the count from aux. Offset 200 with count 3 is therefore expected as stored(0x10FFFF, 200,
// 3).
Finding character(char32_t c, bool invalidByte, std::size_t offset, std::size_t count) {
  Finding f{FindingKind::CharacterNotAllowed};
  f.character = c;
  f.invalidByte = invalidByte;
  f.offset = offset;
  f.count = count;
  return f;
}

// The other entry's number reads back from aux, with length and limit at zero.
Finding clash(std::size_t other) {
  Finding f{FindingKind::Clash};
  f.other = other;
  return f;
}

// The character reads back from length and the trouble, as a number, from aux. A reserved name has
// no character to report, so its case passes 0.
Finding windows(WindowsTrouble trouble, char32_t c) {
  Finding f{FindingKind::WindowsName};
  f.trouble = trouble;
  f.character = c;
  return f;
}

// The defaults are what a kind that keeps no part, unit or invalid-byte flag must read back as, so
// a case spells them out only where it differs.
StoredFinding stored(std::uint64_t length, std::uint64_t limit, std::uint64_t aux,
                     NamePart part = NamePart::Whole, LengthUnit unit = LengthUnit::Bytes,
                     bool invalidByte = false) {
  StoredFinding s;
  s.length = length;
  s.limit = limit;
  s.aux = aux;
  s.part = part;
  s.unit = unit;
  s.invalidByte = invalidByte;
  return s;
}

// Built on the first call and then shared, so the single reads and the stream read check the same
// table. 127 is the last value that fits in one 7-bit group and 128 the first that needs two. The
// clash with entry 0 and the symbolic link expect the same zeros, so only the kind tells them
// apart.
const std::vector<RoundTripCase>& cases() {
  static const std::vector<RoundTripCase> kCases = {
      {"too long, extension, in levels' top unit", 0,
       tooLong(NamePart::Extension, LengthUnit::Levels, 3, 4),
       stored(4, 3, 0, NamePart::Extension, LengthUnit::Levels)},
      {"too long, base, UTF-16 units, one past a 7-bit group", 127,
       tooLong(NamePart::Base, LengthUnit::Utf16Units, 127, 128),
       stored(128, 127, 0, NamePart::Base, LengthUnit::Utf16Units)},
      {"too deep at the largest entry", UINT32_MAX,
       measured(FindingKind::TooDeep, LengthUnit::Levels, 8, 9),
       stored(9, 8, 0, NamePart::Whole, LengthUnit::Levels)},
      {"path too long in characters", 128,
       measured(FindingKind::PathTooLong, LengthUnit::Characters, 255, 70000),
       stored(70000, 255, 0, NamePart::Whole, LengthUnit::Characters)},
      {"file too large past 32 bits", 1,
       measured(FindingKind::FileTooLarge, LengthUnit::Bytes, 0xFFFFFFFFU, UINT64_MAX),
       stored(UINT64_MAX, 0xFFFFFFFFU, 0)},
      {"character, the last code point", 2, character(0x10FFFF, false, 200, 3),
       stored(0x10FFFF, 200, 3)},
      {"character, a byte that is not UTF-8", 3, character(0xFF, true, 0, 1),
       stored(0xFF, 0, 1, NamePart::Whole, LengthUnit::Bytes, true)},
      {"clash with a far entry", 4, clash(UINT32_MAX), stored(0, 0, UINT32_MAX)},
      {"clash with entry 0", 0, clash(0), stored(0, 0, 0)},
      {"symbolic link", 5, Finding{FindingKind::SymbolicLink}, stored(0, 0, 0)},
      {"windows, a character", 6, windows(WindowsTrouble::Character, U'?'),
       stored(U'?', 0, static_cast<std::uint64_t>(WindowsTrouble::Character))},
      {"windows, a reserved name", 7, windows(WindowsTrouble::ReservedName, 0),
       stored(0, 0, static_cast<std::uint64_t>(WindowsTrouble::ReservedName))},
  };
  return kCases;
}

// Uses EXPECT rather than ASSERT so that one wrong field does not hide the others; name says which
// case failed.
void expectSame(const char* name, std::size_t entry, FindingKind kind, const StoredFinding& want,
                const StoredFinding& got) {
  EXPECT_EQ(got.entry, entry) << name;
  EXPECT_EQ(got.kind, kind) << name;
  EXPECT_EQ(got.length, want.length) << name;
  EXPECT_EQ(got.limit, want.limit) << name;
  EXPECT_EQ(got.aux, want.aux) << name;
  EXPECT_EQ(got.part, want.part) << name;
  EXPECT_EQ(got.unit, want.unit) << name;
  EXPECT_EQ(got.invalidByte, want.invalidByte) << name;
}

TEST(Findings, EachKindReadsBackAsWritten) {
  for (const RoundTripCase& c : cases()) {
    std::string encoded;
    encodeFinding(encoded, c.entry, c.finding);
    StoredFinding got;
    // The return value is the offset just past the finding, which for a lone finding read from 0
    // is the whole size.
    EXPECT_EQ(readFinding(encoded, 0, got), encoded.size()) << c.name;
    expectSame(c.name, c.entry, c.finding.kind, c.expected, got);
  }
}

// A stream holds them back to back: each read must stop where the next
// begins, whatever values the one before had.
TEST(Findings, AStreamReadsBackInOrder) {
  std::string encoded;
  // encodeFinding appends to the string, so the findings end up back to back with nothing added
  // between them here.
  for (const RoundTripCase& c : cases())
    encodeFinding(encoded, c.entry, c.finding);
  FindingStream stream(encoded);
  for (const RoundTripCase& c : cases()) {
    // ASSERT, because head() below needs a finding to be left.
    ASSERT_FALSE(stream.done()) << c.name;
    // nextEntry() and head() look at the same finding; only advance() moves on. The entries go up
    // and down (127, 4294967295, 128, 1), so the order must be that of writing, not a sorted one.
    EXPECT_EQ(stream.nextEntry(), c.entry) << c.name;
    expectSame(c.name, c.entry, c.finding.kind, c.expected, stream.head());
    stream.advance();
  }
  EXPECT_TRUE(stream.done());
  EXPECT_EQ(stream.offset(), encoded.size());
  // At the end nextEntry() gives the largest 64-bit value, which is above the largest entry in the
  // table, UINT32_MAX.
  EXPECT_EQ(stream.nextEntry(), UINT64_MAX);
}

TEST(Findings, AnEmptyStreamIsDone) {
  const FindingStream stream{std::string_view()};
  EXPECT_TRUE(stream.done());
  EXPECT_EQ(stream.nextEntry(), UINT64_MAX);
}

// Values a kind does not keep are not stored: a clash is three bytes.
TEST(Findings, OnlyTheKindsValuesAreStored) {
  std::string encoded;
  Finding f = clash(5);
  // Neither value belongs to a clash. Both must be dropped on writing and read back as 0, not
  // 1000.
  f.length = 1000;
  f.limit = 1000;
  encodeFinding(encoded, 9, f);
  // Entry 9 and other 5 are both below 128 and take one byte each, which leaves one byte for the
  // rest.
  EXPECT_EQ(encoded.size(), 3U);
  StoredFinding got;
  readFinding(encoded, 0, got);
  EXPECT_EQ(got.length, 0U);
  EXPECT_EQ(got.limit, 0U);
  EXPECT_EQ(got.aux, 5U);
}

}  // namespace
}  // namespace nmguard
