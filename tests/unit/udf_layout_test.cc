// Tests of the UDF size model against small cases counted by hand: CS0
// identifier lengths of 8-bit and 16-bit names and where Joliet cuts them,
// File Identifier Descriptor sizes, a directory's identifiers at a sector
// boundary, the fixed part, and the accumulator's choices (links, deep
// directories, large files) as sector counts.
#include "image/udf_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace nmguard {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

struct IdentifierCase {
  const char* what;
  std::string name;
  std::size_t unitLimit;
  std::uint64_t bytes;
  bool refused;
};

TEST(UdfIdentifier, BytesOfTheCs0Name) {
  const std::string eAcute = "\xC3\xA9";        // U+00E9: still 8 bits
  const std::string euro = "\xE2\x82\xAC";      // U+20AC: 16 bits
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600: a surrogate pair
  const std::vector<IdentifierCase> cases = {
      {"empty", "", 0, 0, false},
      {"ASCII", "abc", 0, 1 + 3, false},
      {"Latin-1 in two UTF-8 bytes each", "t" + eAcute + eAcute, 0, 1 + 3, false},
      {"one character above U+00FF widens all", "a" + euro + "b", 0, 1 + 3 * 2, false},
      {"U+00FF itself stays 8-bit", "\xC3\xBF", 0, 1 + 1, false},
      {"U+0100 is 16-bit", "\xC4\x80", 0, 1 + 2, false},
      {"no limit without Joliet", std::string(200, 'a'), 0, 1 + 200, false},
      {"Joliet keeps 64 units", std::string(70, 'a'), 64, 1 + 64, false},
      {"-joliet-long keeps 103", std::string(120, 'a'), 103, 1 + 103, false},
      {"a wide character cut off leaves 8 bits", std::string(64, 'a') + euro, 64, 1 + 64, false},
      {"wide within the limit", euro + std::string(70, 'a'), 64, 1 + 64 * 2, false},
      {"invalid bytes count one each",
       "\xFF\xFE"
       "ab",
       0, 1 + 4, true},
      {"a cut sequence counts its bytes", "a\xE2\x82", 0, 1 + 3, true},
      {"overlong form is invalid", "\xC0\xAF", 0, 1 + 2, true},
      {"beyond U+FFFF: two units, refused", "x" + grin, 0, 1 + 3 * 2, true},
  };
  for (const IdentifierCase& c : cases) {
    bool refused = false;
    EXPECT_EQ(udfIdentifierBytes(c.name, c.unitLimit, refused), c.bytes) << c.what;
    EXPECT_EQ(refused, c.refused) << c.what;
  }
}

TEST(UdfIdentifier, UnitLimitFollowsJoliet) {
  UdfOptions o;
  EXPECT_EQ(udfNameUnitLimit(o), 0u);
  o.joliet = true;
  EXPECT_EQ(udfNameUnitLimit(o), 64u);
  o.jolietLong = true;
  EXPECT_EQ(udfNameUnitLimit(o), 103u);
  o.joliet = false;  // -joliet-long means nothing without -J
  EXPECT_EQ(udfNameUnitLimit(o), 0u);
}

TEST(UdfFileIdentifier, ThirtyEightBytesAndTheNamePaddedToFour) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {0, 40},  // the parent's
      {1, 40}, {2, 40}, {3, 44}, {6, 44}, {7, 48}, {10, 48}, {1 + 255, 296}, {1 + 2 * 255, 552},
  };
  for (const auto& [identifier, bytes] : cases)
    EXPECT_EQ(udfFileIdentifierBytes(identifier), bytes) << identifier;
}

TEST(UdfDirectory, FileEntryAndWholeSectorsOfIdentifiers) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {40, 2}, {2048, 2}, {2049, 3}, {4096, 3}, {4097, 4},
  };
  for (const auto& [bytes, sectors] : cases)
    EXPECT_EQ(udfDirectorySectors(bytes), sectors) << bytes;
}

TEST(UdfFixed, UpToTheAnchorFileSetEndAnchorAndPadding) {
  // 256 sectors before the anchor, the anchor, the file set descriptor and
  // its terminator, the end anchor; 150 anchors of padding.
  EXPECT_EQ(udfFixedSectors(false), 256u + 1 + 2 + 1);
  EXPECT_EQ(udfFixedSectors(true), 256u + 1 + 2 + 1 + 150);
}

UdfEntry entry(UdfEntryKind kind, const std::string& name, std::uint64_t size = 0,
               bool hardLinked = false) {
  // An entry refers to its name: every name is kept for the tests' life.
  static std::deque<std::string> names;
  names.push_back(name);
  UdfEntry e;
  e.kind = kind;
  e.name = names.back();
  e.size = size;
  e.hardLinked = hardLinked;
  return e;
}

// The names of `count` files: 9 ASCII characters each, 48-byte identifiers.
std::vector<UdfEntry> nineCharacterFiles(int count) {
  std::vector<UdfEntry> out;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    out.push_back(entry(UdfEntryKind::File, name, 1));
  }
  return out;
}

// An ISO layout with nothing the UDF image drops, so that `extra` is the
// UDF structures and genisoimage's ISO surplus alone.
IsoLayout bareIso() {
  IsoLayout iso;
  iso.isoPathTables = 2;
  iso.jolietPathTables = 2;
  return iso;
}

struct TreeCase {
  const char* what;
  UdfOptions options;
  // Directories with their depths.
  std::vector<std::pair<std::size_t, std::vector<UdfEntry>>> directories;
  std::uint64_t directorySectors;
  std::uint64_t fileEntries;
  std::uint64_t leftOut;
  bool fileTooLarge;
};

TEST(UdfAccumulator, CountsDirectoriesFileEntriesAndWhatIsLeftOut) {
  UdfOptions plain;
  UdfOptions rockRidge;
  rockRidge.rockRidge = true;
  UdfOptions joliet;
  joliet.joliet = true;

  // 40 + 40 * 48 + 2 * 44 = 2048: the identifiers fill one sector exactly.
  std::vector<UdfEntry> fullSector = nineCharacterFiles(40);
  fullSector.push_back(entry(UdfEntryKind::File, "A.TXT", 1));
  fullSector.push_back(entry(UdfEntryKind::File, "B.TXT", 1));
  std::vector<UdfEntry> oneOver = fullSector;
  oneOver.push_back(entry(UdfEntryKind::File, "C", 1));

  const std::vector<UdfEntry> links = {
      entry(UdfEntryKind::File, "A", 5000, true),
      entry(UdfEntryKind::File, "A2", 5000, true),
      entry(UdfEntryKind::Symlink, "L"),
      entry(UdfEntryKind::Directory, "D"),
  };
  const std::vector<UdfEntry> deep = {entry(UdfEntryKind::File, "F", 3000),
                                      entry(UdfEntryKind::File, "H", 3000, true),
                                      entry(UdfEntryKind::Directory, "N")};

  const std::vector<TreeCase> cases = {
      {"empty root", plain, {{0, {}}}, 2, 0, 0, false},
      {"identifiers filling a sector", plain, {{0, fullSector}}, 2, 42, 0, false},
      {"one identifier more", plain, {{0, oneOver}}, 3, 43, 0, false},
      {"hard links each have a File Entry; no link without Rock Ridge",
       plain,
       {{0, links}, {1, {}}},
       4,
       2,
       0,
       false},
      {"with Rock Ridge the link has one", rockRidge, {{0, links}, {1, {}}}, 4, 3, 0, false},
      {"depth 6 is kept whole", plain, {{6, deep}}, 2, 2, 0, false},
      // Recorded empty; its own file's data (not the hard-linked one's) is
      // left out.
      {"depth 7 is emptied", plain, {{7, deep}}, 2, 0, 2, false},
      // Not recorded; one ISO directory sector and the data left out, two
      // directory sectors with Joliet.
      {"depth 8 is left out", plain, {{8, deep}}, 0, 0, 1 + 2, false},
      {"depth 8 with Joliet", joliet, {{8, deep}}, 0, 0, 2 + 2, false},
      {"with Rock Ridge nothing is too deep", rockRidge, {{8, deep}}, 2, 2, 0, false},
      {"4 GiB - 1 is taken",
       plain,
       {{0, {entry(UdfEntryKind::File, "BIG", 4 * kGiB - 1)}}},
       2,
       1,
       0,
       false},
      {"4 GiB is refused",
       plain,
       {{0, {entry(UdfEntryKind::File, "BIG", 4 * kGiB)}}},
       2,
       1,
       0,
       true},
  };
  for (const TreeCase& c : cases) {
    UdfLayoutAccumulator udf(c.options);
    for (const auto& [depth, entries] : c.directories)
      udf.addDirectory(depth, entries);
    const IsoLayout iso = bareIso();
    const UdfLayout got = udf.finish(iso);
    EXPECT_EQ(got.directories, c.directorySectors) << c.what;
    EXPECT_EQ(got.fileEntries, c.fileEntries) << c.what;
    EXPECT_EQ(got.leftOut, c.leftOut) << c.what;
    EXPECT_EQ(got.fileTooLarge, c.fileTooLarge) << c.what;
    EXPECT_EQ(got.fixed, udfFixedSectors(true)) << c.what;
    EXPECT_EQ(got.extra + got.leftOut + got.isoPrefixAndPad,
              got.fixed + got.directories + got.fileEntries + got.isoSurplus)
        << c.what;
  }
}

TEST(UdfAccumulator, ReplacesWhatTheIsoLayoutHasBeforeTheDataAndAtTheEnd) {
  UdfOptions options;
  options.pad = false;
  UdfLayoutAccumulator udf(options);
  udf.addDirectory(0, {entry(UdfEntryKind::File, "A.TXT", 100)});
  IsoLayout iso;
  iso.systemArea = 16;
  iso.volumeDescriptors = 2;
  iso.isoDirectories = 1;
  iso.isoPathTables = 2;
  iso.emptyBeforeData = 12;
  iso.fileData = 1;
  iso.padding = 0;
  iso.total = 34;
  const UdfLayout got = udf.finish(iso);
  // genisoimage: 256 + anchor + file set (2) + root (FE + 1) + the file's
  // FE, then the ISO directory, path tables of two sectors each, the data,
  // the end anchor.
  const std::uint64_t image = 256 + 1 + 2 + 2 + 1 + 1 + 4 + 1 + 1;
  EXPECT_EQ(iso.total + got.extra, image);
  EXPECT_EQ(got.total, image);
  EXPECT_EQ(got.isoPrefixAndPad, 16u + 2 + 12);
  EXPECT_EQ(got.isoSurplus, 2u);
  EXPECT_FALSE(got.nameRefused);
}

// genisoimage gives each path table an even number of sectors: measured
// tables of 1, 6, 8, 13 and 19 sectors' bytes took 2, 6, 8, 14 and 20.
TEST(UdfAccumulator, PathTablesTakeAnEvenNumberOfSectors) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> rows = {{2, 2},  {12, 0}, {16, 0},
                                                                     {26, 2}, {38, 2}, {0, 0}};
  for (const auto& [bothOrders, surplus] : rows)
    EXPECT_EQ(udfPathTableSurplus(bothOrders), surplus) << bothOrders;
  UdfOptions options;
  options.joliet = true;
  UdfLayoutAccumulator udf(options);
  udf.addDirectory(0, {entry(UdfEntryKind::File, "A.TXT", 100)});
  IsoLayout iso;
  iso.isoPathTables = 26;
  iso.jolietPathTables = 38;
  EXPECT_EQ(udf.finish(iso).isoSurplus, 4u);
  iso.isoPathTables = 12;
  iso.jolietPathTables = 16;
  EXPECT_EQ(udf.finish(iso).isoSurplus, 0u);
}

TEST(UdfAccumulator, FlagsNamesGenisoimageCannotConvert) {
  UdfLayoutAccumulator udf(UdfOptions{});
  udf.addDirectory(0, {entry(UdfEntryKind::File, "ok"), entry(UdfEntryKind::File, "\xFFx")});
  EXPECT_TRUE(udf.finish(IsoLayout{}).nameRefused);
  UdfLayoutAccumulator clean(UdfOptions{});
  clean.addDirectory(0, {entry(UdfEntryKind::File, "caf\xC3\xA9")});
  EXPECT_FALSE(clean.finish(IsoLayout{}).nameRefused);
}

}  // namespace
}  // namespace nmguard
