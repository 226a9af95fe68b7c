// The ISO image size model against xorriso: trees made at run time (a wide
// directory, many small files in a few directories, deep nesting, large
// sparse files, hard and symbolic links, names long enough for Rock Ridge
// continuation areas), described to the model with the identifiers xorriso
// records for their plain ASCII names, and laid out with several option
// sets. The model must never be under `xorriso -as mkisofs -print-size` and
// at most 16 sectors or 0.1 % over it, whichever is larger. Skipped without
// xorriso.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "image/iso_layout.h"
#include "writer_tools.h"

namespace writertest {
namespace {

using nmguard::IsoEntry;
using nmguard::IsoEntryKind;
using nmguard::IsoLayout;
using nmguard::IsoOptions;
using nmguard::IsoTree;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

struct OptionSet {
  const char* what;
  std::vector<std::string> xorrisoOptions;
  IsoOptions model;
};

IsoOptions modelOptions(int level, bool joliet, bool rockRidge, bool pad = true) {
  IsoOptions o;
  o.level = level;
  o.joliet = joliet;
  o.rockRidge = rockRidge;
  o.pad = pad;
  return o;
}

// xorriso writes Rock Ridge unless --norock, with -R or without.
const std::vector<OptionSet>& optionSets() {
  static const std::vector<OptionSet> sets = {
      {"3 -J -R", {"-iso-level", "3", "-J", "-R"}, modelOptions(3, true, true)},
      {"1", {"-iso-level", "1"}, modelOptions(1, false, true)},
      {"2 -J", {"-iso-level", "2", "-J"}, modelOptions(2, true, true)},
      {"1 --norock", {"-iso-level", "1", "--norock"}, modelOptions(1, false, false)},
      {"3 -J --norock", {"-iso-level", "3", "-J", "--norock"}, modelOptions(3, true, false)},
      {"1 -J -R -no-pad",
       {"-iso-level", "1", "-J", "-R", "-no-pad"},
       modelOptions(1, true, true, false)},
  };
  return sets;
}

// The model against -print-size for one tree and one option set.
void expectModelCovers(const std::string& xorriso, const std::string& root, const char* treeName,
                       const OptionSet& set) {
  IsoTree tree;
  ASSERT_TRUE(describeTree(root, set.model.level, tree)) << treeName;
  const IsoLayout model = nmguard::layOutIsoImage(tree, set.model);
  ASSERT_FALSE(model.fileTooLarge) << treeName << ", " << set.what;
  const std::optional<std::uint64_t> image = xorrisoImageSectors(xorriso, set.xorrisoOptions, root);
  ASSERT_TRUE(image) << treeName << ", " << set.what;
  const std::uint64_t allowed = std::max<std::uint64_t>(16, *image / 1000);
  EXPECT_GE(model.total, *image) << treeName << ", -iso-level " << set.what << ": model under";
  EXPECT_LE(model.total, *image + allowed)
      << treeName << ", -iso-level " << set.what << ": model too far over";
  std::printf("%-12s -iso-level %-16s xorriso %10llu  model %10llu  %+lld\n", treeName, set.what,
              static_cast<unsigned long long>(*image), static_cast<unsigned long long>(model.total),
              static_cast<long long>(model.total) - static_cast<long long>(*image));
}

void expectAllOptionSets(const std::string& xorriso, const std::string& root,
                         const char* treeName) {
  for (const OptionSet& set : optionSets())
    expectModelCovers(xorriso, root, treeName, set);
}

class IsoLayoutCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xorriso_ = findInPath("xorriso");
    if (xorriso_.empty()) GTEST_SKIP() << "xorriso is not installed";
  }
  std::string xorriso_;
};

TEST_F(IsoLayoutCompareTest, WideDirectory) {
  e2e::TempTree tree;
  for (int i = 1; i <= 3000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    tree.file(name, (i * 997) % 20000);
  }
  expectAllOptionSets(xorriso_, tree.root(), "wide");
}

TEST_F(IsoLayoutCompareTest, SmallFilesInTwentyDirectories) {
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
  expectAllOptionSets(xorriso_, tree.root(), "600 files");
}

TEST_F(IsoLayoutCompareTest, NestedDirectories) {
  e2e::TempTree tree;
  std::string path;
  for (int d = 1; d <= 30; ++d) {
    char dir[8];
    std::snprintf(dir, sizeof dir, "N%02d", d);
    path += (path.empty() ? "" : "/") + std::string(dir);
    tree.dir(path);
    tree.file(path + "/F.TXT", 100 * d);
  }
  expectAllOptionSets(xorriso_, tree.root(), "30 nested");
}

TEST_F(IsoLayoutCompareTest, HardAndSymbolicLinks) {
  e2e::TempTree tree;
  tree.dir("SUB");
  tree.file("A.DAT", 10000);
  tree.file("B.DAT", 4096);
  tree.file("EMPTY");
  ASSERT_EQ(link(tree.path("A.DAT").c_str(), tree.path("A2.DAT").c_str()), 0);
  ASSERT_EQ(link(tree.path("A.DAT").c_str(), tree.path("SUB/A3.DAT").c_str()), 0);
  ASSERT_EQ(link(tree.path("B.DAT").c_str(), tree.path("SUB/B2.DAT").c_str()), 0);
  tree.symlink("A.DAT", "LINK1");
  tree.symlink("../B.DAT", "SUB/LINK2");
  tree.symlink(std::string(200, 'a') + "/" + std::string(100, 'b'), "LINK3");
  expectAllOptionSets(xorriso_, tree.root(), "links");
}

TEST_F(IsoLayoutCompareTest, NamesNeedingContinuationAreas) {
  e2e::TempTree tree;
  tree.dir("D");
  for (int i = 0; i < 78; ++i) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "L%03d", i);
    tree.file("D/" + std::string(prefix) + std::string(100 + 2 * i - 4, 'x'), i);
  }
  expectAllOptionSets(xorriso_, tree.root(), "long names");
}

TEST_F(IsoLayoutCompareTest, LargeSparseFiles) {
  e2e::TempTree tree;
  if (!keepsSparseFiles(tree.root()))
    GTEST_SKIP() << "the file system of " << tree.root() << " does not keep sparse files";
  tree.file("A.BIN", static_cast<std::int64_t>(3 * kGiB));
  tree.file("B.BIN", static_cast<std::int64_t>(5 * kGiB));
  tree.file("C.BIN", static_cast<std::int64_t>(700) << 20);
  for (const OptionSet& set : optionSets()) {
    if (set.model.level == 3) {
      expectModelCovers(xorriso_, tree.root(), "sparse", set);
      continue;
    }
    // A file of 4 GiB or more: xorriso refuses the tree at levels 1 and 2,
    // and the model says so.
    IsoTree described;
    ASSERT_TRUE(describeTree(tree.root(), set.model.level, described));
    EXPECT_TRUE(nmguard::layOutIsoImage(described, set.model).fileTooLarge) << set.what;
    std::vector<std::string> args = {"-as", "mkisofs", "-input-charset", "utf-8"};
    args.insert(args.end(), set.xorrisoOptions.begin(), set.xorrisoOptions.end());
    args.insert(args.end(), {"-print-size", tree.root()});
    EXPECT_NE(e2e::runProgram(xorriso_, args).status, 0) << set.what;
  }
}

}  // namespace
}  // namespace writertest
