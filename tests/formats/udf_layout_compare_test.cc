// The UDF size model against genisoimage: trees made at run time (a wide
// directory, many small files in a few directories, deep nesting, names
// beyond ASCII, hard and symbolic links, large sparse files), described to
// the ISO model as in the ISO comparison and given to the UDF accumulator
// one directory at a time. The ISO layout's total plus what UDF adds must
// never be under `genisoimage <options> -udf -print-size` and at most 1 %
// over it. Skipped without genisoimage.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "image/iso_layout.h"
#include "image/udf_layout.h"
#include "writer_tools.h"

namespace writertest {
namespace {

using nmguard::IsoEntry;
using nmguard::IsoEntryKind;
using nmguard::IsoLayout;
using nmguard::IsoOptions;
using nmguard::IsoTree;
using nmguard::UdfEntry;
using nmguard::UdfEntryKind;
using nmguard::UdfLayout;
using nmguard::UdfLayoutAccumulator;
using nmguard::UdfOptions;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

struct OptionSet {
  const char* what;
  std::vector<std::string> options;  // genisoimage's, but -udf
  IsoOptions iso;
  UdfOptions udf;
};

OptionSet makeSet(const char* what, std::vector<std::string> options, int level, bool joliet,
                  bool rockRidge, bool jolietLong, bool pad) {
  OptionSet set;
  set.what = what;
  set.options = std::move(options);
  set.iso.level = level;
  set.iso.joliet = joliet;
  set.iso.rockRidge = rockRidge;  // genisoimage writes Rock Ridge only when asked
  set.iso.pad = pad;
  set.iso.symlinksInJoliet = true;  // with Rock Ridge, as empty files
  set.iso.recordsEndBeforeSectorEnd = true;
  set.udf.level = level;
  set.udf.rockRidge = rockRidge;
  set.udf.joliet = joliet;
  set.udf.jolietLong = jolietLong;
  set.udf.pad = pad;
  return set;
}

const std::vector<OptionSet>& optionSets() {
  static const std::vector<OptionSet> sets = {
      makeSet("3 -J -R", {"-iso-level", "3", "-J", "-R"}, 3, true, true, false, true),
      makeSet("1", {"-iso-level", "1"}, 1, false, false, false, true),
      makeSet("2 -J", {"-iso-level", "2", "-J"}, 2, true, false, false, true),
      makeSet("2 -J -joliet-long", {"-iso-level", "2", "-J", "-joliet-long"}, 2, true, false, true,
              true),
      makeSet("3 -J -R -joliet-long", {"-iso-level", "3", "-J", "-R", "-joliet-long"}, 3, true,
              true, true, true),
      makeSet("1 -R -no-pad", {"-iso-level", "1", "-R", "-no-pad"}, 1, false, true, false, false),
  };
  return sets;
}

// The Joliet identifier -joliet-long records: up to 103 characters.
std::string longJolietIdentifier(const std::string& name) {
  std::string out;
  for (char c : name.substr(0, 103)) {
    out += '\0';
    out += c;
  }
  return out;
}

// Gives the accumulator each directory of `tree` with its depth below the
// root, as a walk would.
void feedDirectories(const IsoTree& tree, UdfLayoutAccumulator& udf) {
  std::vector<std::pair<std::size_t, std::size_t>> pending = {{0, 0}};  // index, depth
  while (!pending.empty()) {
    const auto [index, depth] = pending.back();
    pending.pop_back();
    std::vector<UdfEntry> entries;
    for (const IsoEntry& e : tree.directories[index].entries) {
      UdfEntry u;
      u.name = e.rockRidgeName;
      u.size = e.size;
      u.hardLinked = e.identity != 0;
      if (e.kind == IsoEntryKind::Directory) {
        u.kind = UdfEntryKind::Directory;
        pending.emplace_back(e.directory, depth + 1);
      } else {
        u.kind = e.kind == IsoEntryKind::Symlink ? UdfEntryKind::Symlink : UdfEntryKind::File;
      }
      entries.push_back(std::move(u));
    }
    udf.addDirectory(depth, entries);
  }
}

// The size of the image `genisoimage <options> -udf` makes of `root`, from
// -print-size; nothing when genisoimage refuses the tree.
std::optional<std::uint64_t> genisoimageSectors(const std::string& genisoimage,
                                                const std::vector<std::string>& options,
                                                const std::string& root, std::string& error) {
  std::vector<std::string> args = {"-quiet", "-input-charset", "utf-8"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-udf", "-print-size", root});
  const e2e::RunResult got = e2e::runProgram(genisoimage, args);
  std::string digits = got.out;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' '))
    digits.pop_back();
  if (got.status != 0 || digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    error = "status " + std::to_string(got.status) + ", output \"" + got.out + "\"\n" + got.err;
    return std::nullopt;
  }
  return std::stoull(digits);
}

// The ISO layout and what UDF adds for one tree and option set.
struct Estimate {
  IsoLayout iso;
  UdfLayout udf;
};

bool estimate(const std::string& root, const OptionSet& set, Estimate& out) {
  IsoTree tree;
  if (!describeTree(root, set.iso.level, tree)) return false;
  if (set.udf.jolietLong)
    for (auto& dir : tree.directories)
      for (IsoEntry& e : dir.entries)
        e.jolietName = longJolietIdentifier(e.rockRidgeName);
  UdfLayoutAccumulator udf(set.udf);
  feedDirectories(tree, udf);
  out.iso = nmguard::layOutIsoImage(tree, set.iso);
  out.udf = udf.finish(out.iso);
  return true;
}

// The estimate against -print-size for one tree and one option set.
void expectEstimateCovers(const std::string& genisoimage, const std::string& root,
                          const char* treeName, const OptionSet& set) {
  Estimate model;
  ASSERT_TRUE(estimate(root, set, model)) << treeName;
  ASSERT_FALSE(model.udf.fileTooLarge) << treeName << ", " << set.what;
  ASSERT_FALSE(model.udf.nameRefused) << treeName << ", " << set.what;
  std::string error;
  const std::optional<std::uint64_t> image =
      genisoimageSectors(genisoimage, set.options, root, error);
  ASSERT_TRUE(image) << treeName << ", -iso-level " << set.what << ": " << error;
  const std::uint64_t total = model.udf.total;
  EXPECT_GE(total, *image) << treeName << ", -iso-level " << set.what << ": estimate under";
  EXPECT_LE(total, *image + *image / 100)
      << treeName << ", -iso-level " << set.what << ": estimate more than 1 % over";
  std::printf("%-12s -iso-level %-22s genisoimage %10llu  iso %10llu + udf %6llu = %10llu  %+lld\n",
              treeName, set.what, static_cast<unsigned long long>(*image),
              static_cast<unsigned long long>(model.iso.total),
              static_cast<unsigned long long>(model.udf.extra),
              static_cast<unsigned long long>(total),
              static_cast<long long>(total) - static_cast<long long>(*image));
}

void expectAllOptionSets(const std::string& genisoimage, const std::string& root,
                         const char* treeName) {
  for (const OptionSet& set : optionSets())
    expectEstimateCovers(genisoimage, root, treeName, set);
}

class UdfLayoutCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    genisoimage_ = findInPath("genisoimage");
    if (genisoimage_.empty()) GTEST_SKIP() << "genisoimage is not installed";
  }
  std::string genisoimage_;
};

TEST_F(UdfLayoutCompareTest, WideDirectory) {
  e2e::TempTree tree;
  for (int i = 1; i <= 3000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    tree.file(name, (i * 997) % 20000);
  }
  expectAllOptionSets(genisoimage_, tree.root(), "wide");
}

TEST_F(UdfLayoutCompareTest, SmallFilesInTwentyDirectories) {
  e2e::TempTree tree;
  for (int d = 1; d <= 20; ++d) {
    char dir[32];
    std::snprintf(dir, sizeof dir, "DIR%02d", d);
    tree.dir(dir);
    for (int f = 1; f <= 30; ++f) {
      char name[64];
      std::snprintf(name, sizeof name, "%s/FILE%02d.DAT", dir, f);
      tree.file(name, d * 131 + f * 17);
    }
  }
  expectAllOptionSets(genisoimage_, tree.root(), "600 files");
}

TEST_F(UdfLayoutCompareTest, NestedDirectories) {
  e2e::TempTree tree;
  std::string path;
  for (int d = 1; d <= 30; ++d) {
    char dir[8];
    std::snprintf(dir, sizeof dir, "N%02d", d);
    path += (path.empty() ? "" : "/") + std::string(dir);
    tree.dir(path);
    tree.file(path + "/F.TXT", 100 * d);
  }
  expectAllOptionSets(genisoimage_, tree.root(), "30 nested");
}

// Names of 8-bit and of 16-bit identifiers, some longer than Joliet keeps,
// in directories large enough that a few bytes a name change the sectors.
TEST_F(UdfLayoutCompareTest, NamesBeyondAscii) {
  e2e::TempTree tree;
  const std::vector<std::pair<const char*, const char*>> groups = {
      {"LATIN", "\xC3\xA9t\xC3\xA9%03d.txt"},   // é: 8 bits a character
      {"EURO", "\xE2\x82\xAC%03d.dat"},         // €: 16 bits
      {"HAN", "\xE4\xB8\xAD\xE6\x96\x87%03d"},  // 中文
      {"MIXED", "a\xC3\xB1%03d-\xCE\xA9.txt"},  // ñ and Ω: 16 bits
  };
  for (const auto& [dir, pattern] : groups) {
    tree.dir(dir);
    for (int i = 0; i < 150; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, pattern, i);
      tree.file(std::string(dir) + "/" + name, i * 37);
    }
  }
  // Longer than the 64 characters -J keeps, shorter than -joliet-long's 103.
  tree.dir("LONG");
  for (int i = 0; i < 120; ++i) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%03d", i);
    std::string name = prefix;
    for (int k = 0; k < 35; ++k)
      name += "\xC3\xBC";  // ü
    name += std::string(40, 'z');
    tree.file("LONG/" + name, i);
  }
  expectAllOptionSets(genisoimage_, tree.root(), "non-ASCII");
}

TEST_F(UdfLayoutCompareTest, HardAndSymbolicLinks) {
  e2e::TempTree tree;
  tree.dir("SUB");
  tree.file("A.DAT", 10000);
  tree.file("B.DAT", 4096);
  tree.file("EMPTY");
  ASSERT_EQ(link(tree.path("A.DAT").c_str(), tree.path("A2.DAT").c_str()), 0);
  ASSERT_EQ(link(tree.path("A.DAT").c_str(), tree.path("SUB/A3.DAT").c_str()), 0);
  ASSERT_EQ(link(tree.path("B.DAT").c_str(), tree.path("SUB/B2.DAT").c_str()), 0);
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "SUB/LINK%02d", i);
    tree.symlink(i % 2 == 0 ? "../A.DAT" : "B2.DAT", name);
  }
  tree.symlink("A.DAT", "LINK1");
  expectAllOptionSets(genisoimage_, tree.root(), "links");
}

// genisoimage rounds each path table up to an even number of sectors: 800
// directories make an ISO table of 5 sectors' bytes and a Joliet one of 7,
// which it gives 6 and 8.
TEST_F(UdfLayoutCompareTest, PathTablesOfAnOddNumberOfSectors) {
  e2e::TempTree tree;
  for (int i = 0; i < 800; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "D%03d", i);
    tree.dir(name);
  }
  expectAllOptionSets(genisoimage_, tree.root(), "800 dirs");
}

// genisoimage never lets a record end at a sector's last byte: at levels 2
// and 3 these names make records of 64 bytes (31-character identifiers),
// which go 31 to a sector, not 32.
TEST_F(UdfLayoutCompareTest, RecordsThatWouldFillASector) {
  e2e::TempTree tree;
  for (int i = 0; i < 3000; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "R%04d_AAAAAAAAAAAAAAAAAAA.TXT", i);
    tree.file(name);
  }
  expectAllOptionSets(genisoimage_, tree.root(), "full sectors");
}

// With Rock Ridge genisoimage records each link in the Joliet tree too, as
// an empty file: a thousand of them are some 40 sectors of Joliet records.
TEST_F(UdfLayoutCompareTest, SymbolicLinksInTheJolietTree) {
  e2e::TempTree tree;
  tree.dir("PAGES");
  tree.file("PAGES/TARGET.GZ", 5000);
  for (int i = 0; i < 1000; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "PAGES/L%04d_LINK_TO_A_PAGE.GZ", i);
    tree.symlink("TARGET.GZ", name);
  }
  expectAllOptionSets(genisoimage_, tree.root(), "1000 links");
}

TEST_F(UdfLayoutCompareTest, LargeSparseFiles) {
  e2e::TempTree tree;
  if (!keepsSparseFiles(tree.root()))
    GTEST_SKIP() << "the file system of " << tree.root() << " does not keep sparse files";
  tree.file("A.BIN", static_cast<std::int64_t>(3 * kGiB));
  tree.file("C.BIN", static_cast<std::int64_t>(700) << 20);
  tree.file("D.BIN", static_cast<std::int64_t>(kGiB + kGiB / 2));
  expectAllOptionSets(genisoimage_, tree.root(), "sparse");

  // A file of 4 GiB or more: genisoimage refuses the tree at every level,
  // and the model says so.
  tree.file("B.BIN", static_cast<std::int64_t>(5 * kGiB));
  for (const OptionSet& set : optionSets()) {
    Estimate model;
    ASSERT_TRUE(estimate(tree.root(), set, model));
    EXPECT_TRUE(model.udf.fileTooLarge) << set.what;
    std::string error;
    EXPECT_FALSE(genisoimageSectors(genisoimage_, set.options, tree.root(), error)) << set.what;
  }
}

}  // namespace
}  // namespace writertest
