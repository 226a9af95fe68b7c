// Tests of the ISO image size model against small trees counted by hand:
// record and path table entry lengths, records packed into sectors, Rock
// Ridge entries in the record and in continuation areas, and whole images
// whose totals xorriso 1.5.4 printed with -print-size.
#include "image/iso_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nmguard {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

std::string repeat(char c, std::size_t n) {
  return std::string(n, c);
}

// UCS-2 big-endian of an ASCII name, as the Joliet tree records it.
std::string ucs2(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += '\0';
    out += c;
  }
  return out;
}

IsoEntry file(const std::string& iso, const std::string& name, std::uint64_t size,
              std::uint64_t identity = 0) {
  IsoEntry e;
  e.kind = IsoEntryKind::File;
  e.isoName = iso;
  e.jolietName = ucs2(name);
  e.rockRidgeName = name;
  e.size = size;
  e.identity = identity;
  return e;
}

IsoEntry directory(const std::string& iso, const std::string& name, std::size_t index) {
  IsoEntry e;
  e.kind = IsoEntryKind::Directory;
  e.isoName = iso;
  e.jolietName = ucs2(name);
  e.rockRidgeName = name;
  e.directory = index;
  return e;
}

IsoEntry symlink(const std::string& iso, const std::string& name, const std::string& target) {
  IsoEntry e;
  e.kind = IsoEntryKind::Symlink;
  e.isoName = iso;
  e.jolietName = ucs2(name);
  e.rockRidgeName = name;
  e.linkTarget = target;
  return e;
}

// Identifiers that are equal get xorriso's numbers: each row's names (in
// the byte order of the entries' own names) and what xorriso 1.5.4 recorded
// for them, read back with isoinfo.
TEST(IsoLayoutTest, EqualIdentifiersNumberedAsXorrisoNumbersThem) {
  struct Row {
    const char* what;
    int level;
    std::vector<std::string> names;
    std::vector<bool> isDirectory;
    std::vector<std::string> recorded;
  };
  const std::vector<Row> rows = {
      // foo+1.gz, foo-1.gz, foo.1.gz and a link foo_1.gz: the extension
      // keeps its room of three at level 1, so the base keeps all 5.
      {"files, link among them",
       1,
       {"FOO_1.GZ", "FOO_1.GZ", "FOO_1.GZ", "FOO_1.GZ"},
       {false, false, false, false},
       {"FOO_10.GZ", "FOO_11.GZ", "FOO_12.GZ", "FOO_13.GZ"}},
      {"level 3 beside a link",
       3,
       {"ISO_639_5.MO", "ISO_639_5.MO"},
       {false, false},
       {"ISO_639_50.MO", "ISO_639_51.MO"}},
      {"level 1 base at its limit",
       1,
       {"ABCDEFGH.TXT", "ABCDEFGH.TXT", "ABCDEFGH.TXT"},
       {false, false, false},
       {"ABCDEFG0.TXT", "ABCDEFG1.TXT", "ABCDEFG2.TXT"}},
      // xorriso records a directory's dot, and numbers it as a file's.
      {"directories",
       1,
       {"DIR_WITH.DOT", "DIR_WITH.DOT", "LONGDIRN", "LONGDIRN", "NODOT_", "NODOT_"},
       {true, true, true, true, true, true},
       {"DIR_WIT0.DOT", "DIR_WIT1.DOT", "LONGDIR0", "LONGDIR1", "NODOT_0", "NODOT_1"}},
      {"directories at level 2",
       2,
       {"LONGDIRNAME_X", "LONGDIRNAME_X", "NODOT_", "NODOT_"},
       {true, true, true, true},
       {"LONGDIRNAME_X0", "LONGDIRNAME_X1", "NODOT_0", "NODOT_1"}},
      // A file without extension keeps its dot; at level 1 the base gives
      // way to the extension's room even so.
      {"no extension",
       1,
       {"ABCDEFGH.", "ABCDEFGH."},
       {false, false},
       {
           "ABCDEFG0.",
           "ABCDEFG1.",
       }},
      // A0.TXT is taken, so the equal pair goes on from 1; a.txt's own name
      // is freed once it is numbered.
      {"number taken",
       1,
       {"A.TXT", "A.TXT", "A0.TXT"},
       {false, false, false},
       {"A1.TXT", "A2.TXT", "A0.TXT"}},
      // Eleven do not fit one digit: the second try starts from the first
      // name as the first try left it, A_B0, and keeps it whole.
      {"two digits",
       1,
       std::vector<std::string>(11, "A_B.TXT"),
       std::vector<bool>(11, false),
       {"A_B000.TXT", "A_B001.TXT", "A_B002.TXT", "A_B003.TXT", "A_B004.TXT", "A_B005.TXT",
        "A_B006.TXT", "A_B007.TXT", "A_B008.TXT", "A_B009.TXT", "A_B010.TXT"}},
      {"none equal", 1, {"B.TXT", "A.TXT"}, {false, false}, {"B.TXT", "A.TXT"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> names = row.names;
    const bool numbered = numberEqualIsoNames(names, row.isDirectory, row.level);
    EXPECT_EQ(names, row.recorded) << row.what;
    EXPECT_EQ(numbered, names != row.names) << row.what;
  }
}

TEST(IsoLayoutTest, DirectoryRecordLength) {
  struct Case {
    std::size_t identifier;
    std::size_t systemUse;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {1, 0, 34},      // "." without Rock Ridge
      {2, 0, 36},      // even identifier: a pad byte
      {3, 0, 36},      // odd: none
      {12, 0, 46},     // Joliet "ab.txt"
      {4, 68, 106},    // "A.;1" with PX, TF, NM of one byte
      {7, 71, 112},    // an odd system use area is padded to even
      {11, 210, 254},  // the longest record
  };
  for (const Case& c : cases)
    EXPECT_EQ(isoDirectoryRecordBytes(c.identifier, c.systemUse), c.bytes)
        << c.identifier << " + " << c.systemUse;
}

TEST(IsoLayoutTest, PathTableEntryLength) {
  struct Case {
    std::size_t identifier;
    std::uint64_t bytes;
  };
  const Case cases[] = {{1, 10}, {2, 10}, {3, 12}, {6, 14}, {8, 16}, {31, 40}};
  for (const Case& c : cases)
    EXPECT_EQ(isoPathTableEntryBytes(c.identifier), c.bytes) << c.identifier;
}

TEST(IsoLayoutTest, RecordsNeverCrossASector) {
  // "." and ".." of 34 bytes, then 36-byte records: 55 of them fill the
  // first sector exactly (68 + 55 * 36 = 2048), one more opens the second.
  std::vector<std::uint64_t> full = {34, 34};
  full.insert(full.end(), 55, 36);
  std::vector<std::uint64_t> spilled = full;
  spilled.push_back(36);
  struct Case {
    const char* what;
    std::vector<std::uint64_t> records;
    std::uint64_t sectors;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"one", {34}, 1},
      {"exactly full", full, 1},
      {"one record over", spilled, 2},
      {"2048 bytes in all", {1000, 1000, 48}, 1},
      {"2049 bytes in all", {1000, 1000, 49}, 2},
      {"would fit if records could cross", {1500, 600, 1500}, 3},
      {"a sector of its own", {2048, 34}, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sectorsForRecords(c.records), c.sectors) << c.what;
}

// A directory whose records fill a sector to its last byte: xorriso keeps
// them in one sector, genisoimage opens a second for the last one.
TEST(IsoLayoutTest, GenisoimageLetsNoRecordEndASector) {
  // "." and "..", then 55 records of 36 bytes (identifiers of 3): 2048.
  std::vector<IsoRecordedEntry> entries(55);
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    entries[i].isoIdentifierBytes = 3;
    entries[i].jolietIdentifierBytes = 2;
    order.push_back(i);
  }
  ASSERT_EQ(isoDirectoryRecordBytes(3, 0), 36u);
  ASSERT_EQ(isoDirectoryRecordBytes(2, 0), 36u);
  IsoOptions options;
  options.rockRidge = false;
  options.joliet = true;
  IsoDirectoryCost cost = isoDirectoryCost(entries, order, order, true, true, options);
  EXPECT_EQ(cost.isoSectors, 1u);
  EXPECT_EQ(cost.jolietSectors, 1u);
  options.recordsEndBeforeSectorEnd = true;
  cost = isoDirectoryCost(entries, order, order, true, true, options);
  EXPECT_EQ(cost.isoSectors, 2u);
  EXPECT_EQ(cost.jolietSectors, 2u);
  entries.pop_back();
  order.pop_back();
  cost = isoDirectoryCost(entries, order, order, true, true, options);
  EXPECT_EQ(cost.isoSectors, 1u);
}

TEST(IsoLayoutTest, ContinuationAreasLeaveRoomForACe) {
  struct Case {
    std::uint64_t area;
    std::size_t count;
    std::uint64_t sectors;
  };
  // Counts per sector xorriso wrote: 59 areas of 34 bytes (end 2006: a
  // 60th would end at 2040), 56 of 36 (end 2016), 14 of 144 (end 2016),
  // 13 of 145 (a 14th would end at 2030), 31 of 64 (a 32nd would fill it).
  const Case cases[] = {
      {34, 0, 0},  {237, 1, 1},  {34, 59, 1},  {34, 60, 2},  {36, 56, 1},
      {36, 57, 2}, {144, 14, 1}, {144, 15, 2}, {145, 13, 1}, {145, 14, 2},
      {64, 31, 1}, {64, 32, 2},  {34, 118, 2}, {34, 119, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sectorsForContinuationAreas(std::vector<std::uint64_t>(c.count, c.area)), c.sectors)
        << c.count << " x " << c.area;
}

TEST(IsoLayoutTest, SymlinkEntries) {
  struct Case {
    std::string target;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {"abc", 5 + 2 + 3},
      {"../x/yy", 5 + 2 + 3 + 4},   // ".." is a flag
      {"/abc/de", 5 + 2 + 5 + 4},   // the root is a flag
      {"./q", 5 + 2 + 3},           // "." is a flag
      {"a//b/", 5 + 3 + 2 + 3},     // an empty component, no trailing one
      {repeat('z', 200), 5 + 202},  // one component that fits one entry
      {repeat('a', 200) + "/" + repeat('b', 100), (5 + 202) + (5 + 102)},  // next entry
      {repeat('y', 250) + "/w", (5 + 250) + (5 + 4 + 3)},                  // a component cut in two
  };
  for (const Case& c : cases)
    EXPECT_EQ(rockRidgeSymlinkBytes(c.target), c.bytes) << c.target;
}

TEST(IsoLayoutTest, RockRidgeEntriesInRecordAndContinuation) {
  struct Case {
    const char* what;
    std::size_t identifier;
    std::string name;
    bool link;
    std::string target;
    std::uint64_t systemUse;
    std::uint64_t continuation;
  };
  // A level 1 identifier such as "CCCCCCC0.;1" (11 bytes) leaves 210 bytes:
  // PX and TF take 62, so a name of up to 143 bytes stays in the record.
  const Case cases[] = {
      {"short file", 4, "A", false, "", 68, 0},
      {"odd sum padded", 7, "hard", false, "", 72, 0},
      {"name of 140", 11, repeat('c', 140), false, "", 208, 0},
      {"name just fits", 11, repeat('c', 143), false, "", 210, 0},
      {"name one over: cut", 11, repeat('c', 144), false, "", 210, 5 + 29},
      {"name of 150", 11, repeat('c', 150), false, "", 210, 5 + 35},
      {"name of 255", 11, repeat('c', 255), false, "", 210, 5 + 140},
      {"short link", 5, "L1", true, "../x/yy", 84, 0},
      {"long link moves whole", 5, "L5", true, repeat('z', 200), 98, 207},
      {"long name and a link", 11, repeat('n', 140), true, "q", 210, (5 + 25) + 8},
      {"name cut, link continues", 11, repeat('k', 130), true, repeat('q', 47), 210,
       (5 + 15) + (5 + 49)},
  };
  for (const Case& c : cases) {
    const RockRidgeRecord got = rockRidgeRecord(c.identifier, c.name, c.link, c.target);
    EXPECT_EQ(got.systemUseBytes, c.systemUse) << c.what;
    EXPECT_EQ(got.continuationBytes, c.continuation) << c.what;
  }
}

IsoTree oneFileTree(std::uint64_t size) {
  IsoTree tree;
  tree.directories.resize(1);
  tree.directories[0].entries.push_back(file("A.;1", "A", size));
  return tree;
}

// Twenty directories D1 to D20 with a one-byte file F each.
IsoTree twentyDirectoryTree() {
  IsoTree tree;
  tree.directories.resize(21);
  for (std::size_t i = 1; i <= 20; ++i) {
    const std::string name = "D" + std::to_string(i);
    tree.directories[0].entries.push_back(directory(name, name, i));
    tree.directories[i].entries.push_back(file("F.;1", "F", 1));
  }
  return tree;
}

// N1/N2/.../N30 with a one-byte file at the bottom.
IsoTree nestedTree() {
  IsoTree tree;
  tree.directories.resize(31);
  for (std::size_t i = 1; i <= 30; ++i) {
    const std::string name = "N" + std::to_string(i);
    tree.directories[i - 1].entries.push_back(directory(name, name, i));
  }
  tree.directories[30].entries.push_back(file("F.;1", "F", 1));
  return tree;
}

IsoTree bigFileTree() {
  IsoTree tree;
  tree.directories.resize(1);
  tree.directories[0].entries = {file("A.BIN;1", "A.BIN", 3 * kGiB),
                                 file("B.BIN;1", "B.BIN", 5 * kGiB),
                                 file("C.BIN;1", "C.BIN", 700ULL << 20)};
  return tree;
}

// A directory of empty files with level 1 identifiers of 11 bytes and Rock
// Ridge names of `nameBytes`.
IsoTree continuedNamesTree(std::size_t files, std::size_t nameBytes) {
  IsoTree tree;
  tree.directories.resize(2);
  tree.directories[0].entries.push_back(directory("D", "d", 1));
  for (std::size_t i = 0; i < files; ++i) {
    std::string iso = "CCCCCC" + std::string(1, static_cast<char>('A' + i / 26)) +
                      std::string(1, static_cast<char>('A' + i % 26)) + ".;1";
    tree.directories[1].entries.push_back(
        file(iso, repeat('c', nameBytes - 2) + iso.substr(6, 2), 0));
  }
  return tree;
}

TEST(IsoLayoutTest, WholeImages) {
  IsoTree hardLinks;
  hardLinks.directories.resize(1);
  hardLinks.directories[0].entries = {file("A.;1", "a", 5000, 7), file("B.;1", "b", 5000, 7),
                                      file("C.;1", "c", 5000)};
  IsoTree withLinks;
  withLinks.directories.resize(1);
  withLinks.directories[0].entries = {file("E.;1", "E", 0), symlink("L.;1", "L", "E")};
  IsoTree manyDirectories;
  manyDirectories.directories.resize(301);
  for (std::size_t i = 1; i <= 300; ++i)
    manyDirectories.directories[0].entries.push_back(
        directory("D" + std::to_string(100 + i), "d" + std::to_string(100 + i), i));

  IsoOptions plain;
  IsoOptions joliet;
  joliet.joliet = true;
  IsoOptions noRock;
  noRock.rockRidge = false;
  IsoOptions noRockJoliet = noRock;
  noRockJoliet.joliet = true;
  IsoOptions level3;
  level3.level = 3;
  IsoOptions level3Joliet = level3;
  level3Joliet.joliet = true;
  IsoOptions unpadded;
  unpadded.pad = false;

  struct Case {
    const char* what;
    IsoTree tree;
    IsoOptions options;
    IsoLayout want;
  };
  // Fields: system area, descriptors, ISO directories, continuation, ISO
  // path tables, Joliet directories, Joliet path tables, empty before the
  // data, data, padding, total. The totals are xorriso's -print-size.
  const Case cases[] = {
      {"one empty file", oneFileTree(0), plain, {16, 2, 1, 1, 2, 0, 0, 11, 0, 150, 183}},
      {"one empty file, Joliet", oneFileTree(0), joliet, {16, 3, 1, 1, 2, 1, 2, 7, 0, 150, 183}},
      {"one byte", oneFileTree(1), plain, {16, 2, 1, 1, 2, 0, 0, 11, 1, 150, 184}},
      {"one byte, no padding", oneFileTree(1), unpadded, {16, 2, 1, 1, 2, 0, 0, 11, 1, 0, 34}},
      {"one 2049-byte file", oneFileTree(2049), plain, {16, 2, 1, 1, 2, 0, 0, 11, 2, 150, 185}},
      {"20 directories", twentyDirectoryTree(), plain, {16, 2, 22, 1, 2, 0, 0, 1, 20, 150, 214}},
      {"20 directories, Joliet",
       twentyDirectoryTree(),
       joliet,
       {16, 3, 22, 1, 2, 21, 2, 1, 20, 150, 238}},
      {"30 nested", nestedTree(), plain, {16, 2, 31, 1, 2, 0, 0, 1, 1, 150, 204}},
      {"30 nested, no Rock Ridge", nestedTree(), noRock, {16, 2, 31, 0, 2, 0, 0, 1, 1, 150, 203}},
      {"large files, level 3",
       bigFileTree(),
       level3,
       {16, 2, 1, 1, 2, 0, 0, 11, 4552704, 150, 4552887}},
      {"large files, level 3, Joliet",
       bigFileTree(),
       level3Joliet,
       {16, 3, 1, 1, 2, 1, 2, 7, 4552704, 150, 4552887}},
      {"hard links share their data", hardLinks, plain, {16, 2, 1, 1, 2, 0, 0, 11, 6, 150, 189}},
      {"a symbolic link takes no data", withLinks, plain, {16, 2, 1, 1, 2, 0, 0, 11, 0, 150, 183}},
      {"links left out without Rock Ridge",
       withLinks,
       noRockJoliet,
       {16, 3, 1, 0, 2, 1, 2, 8, 0, 150, 183}},
      // 10 + 300 * 12 = 3610 bytes a table: two sectors each.
      {"path tables of two sectors",
       manyDirectories,
       plain,
       {16, 2, 317, 1, 4, 0, 0, 1, 0, 150, 491}},
      // Names of 143 bytes stay in their records; 144 need 34 bytes of
      // continuation each, 61 of which take two sectors (59 in the first).
      // 61 records of 254 bytes and "." and ".." of 96 take eight sectors.
      {"names just in the record",
       continuedNamesTree(61, 143),
       plain,
       {16, 2, 9, 1, 2, 0, 0, 3, 0, 150, 183}},
      {"names just continued",
       continuedNamesTree(61, 144),
       plain,
       {16, 2, 9, 3, 2, 0, 0, 1, 0, 150, 183}},
  };
  for (const Case& c : cases) {
    const IsoLayout got = layOutIsoImage(c.tree, c.options);
    EXPECT_EQ(got.systemArea, c.want.systemArea) << c.what;
    EXPECT_EQ(got.volumeDescriptors, c.want.volumeDescriptors) << c.what;
    EXPECT_EQ(got.isoDirectories, c.want.isoDirectories) << c.what;
    EXPECT_EQ(got.continuationAreas, c.want.continuationAreas) << c.what;
    EXPECT_EQ(got.isoPathTables, c.want.isoPathTables) << c.what;
    EXPECT_EQ(got.jolietDirectories, c.want.jolietDirectories) << c.what;
    EXPECT_EQ(got.jolietPathTables, c.want.jolietPathTables) << c.what;
    EXPECT_EQ(got.emptyBeforeData, c.want.emptyBeforeData) << c.what;
    EXPECT_EQ(got.fileData, c.want.fileData) << c.what;
    EXPECT_EQ(got.padding, c.want.padding) << c.what;
    EXPECT_EQ(got.total, c.want.total) << c.what;
    EXPECT_FALSE(got.fileTooLarge) << c.what;
  }
}

TEST(IsoLayoutTest, FilesTooLargeForOneExtent) {
  struct Case {
    int level;
    std::uint64_t size;
    bool tooLarge;
    std::uint64_t isoDirectories;
  };
  const Case cases[] = {
      {1, 4 * kGiB - 1, false, 1}, {2, 4 * kGiB - 1, false, 1}, {1, 4 * kGiB, true, 1},
      {2, 4 * kGiB, true, 1},      {3, 4 * kGiB, false, 1},
  };
  for (const Case& c : cases) {
    IsoOptions options;
    options.level = c.level;
    const IsoLayout got = layOutIsoImage(oneFileTree(c.size), options);
    EXPECT_EQ(got.fileTooLarge, c.tooLarge) << c.level << ", " << c.size;
    EXPECT_EQ(got.isoDirectories, c.isoDirectories) << c.level << ", " << c.size;
  }
}

// At level 3 a file is cut into extents of 4 GiB - 2048 bytes, one record
// each: 20 files of 9 GiB take 60 records of 106 bytes and no longer fit
// the root's one sector.
TEST(IsoLayoutTest, ExtentsOfLargeFilesTakeARecordEach) {
  IsoTree tree;
  tree.directories.resize(1);
  for (int i = 0; i < 20; ++i)
    tree.directories[0].entries.push_back(file(std::string(1, static_cast<char>('A' + i)) + ".;1",
                                               std::string(1, 'a' + i), 9 * kGiB));
  IsoOptions level3;
  level3.level = 3;
  const IsoLayout got = layOutIsoImage(tree, level3);
  // 132 + 96 + 60 * 106 = 6588 bytes: four sectors of at most 19 records.
  EXPECT_EQ(got.isoDirectories, 4U);
  EXPECT_EQ(got.fileData, 20 * 9 * kGiB / kIsoSectorBytes);
}

}  // namespace
}  // namespace nmguard
