// What checkTree tells a progress line while it walks: figures that only
// grow, end at the tree's own sums, and come on the calling thread alone,
// however many threads list the directories.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "check/engine/tree_check.h"
#include "temp_dir.h"

namespace nmguard {
namespace {

namespace fs = std::filesystem;

// A fixture directory of the test's own.
class TempDir : public testing_support::TempDir {
 public:
  TempDir() : testing_support::TempDir("nmguard-progress") {}
};

// 1 + 6 + 6 * 4 directories, 3 files in each directory below the start and
// 2 in the start: enough directories that the workers list many of them.
void buildTree(const std::string& root) {
  for (int f = 0; f < 2; ++f)
    std::ofstream(root + "/top" + std::to_string(f) + ".txt");
  for (int d = 0; d < 6; ++d) {
    const std::string dir = root + "/D" + std::to_string(d);
    fs::create_directory(dir);
    for (int s = 0; s < 4; ++s) {
      const std::string sub = dir + "/S" + std::to_string(s);
      fs::create_directory(sub);
      for (int f = 0; f < 3; ++f)
        std::ofstream(sub + "/F" + std::to_string(f) + ".TXT");
    }
    for (int f = 0; f < 3; ++f)
      std::ofstream(dir + "/F" + std::to_string(f) + ".TXT");
  }
}

struct Shown {
  std::uint64_t directories;
  std::uint64_t files;
  std::thread::id thread;
};

TEST(CheckProgress, FiguresGrowToTheTreesSumsOnTheCallingThread) {
  TempDir temp;
  ASSERT_FALSE(temp.root().empty());
  buildTree(temp.root());
  const std::vector<DiscFormat> formats(std::begin(kAllDiscFormats), std::end(kAllDiscFormats));
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::vector<Shown> shown;
    CheckProgress progress;
    // Always due: the walk then shows its figures at every chance it has.
    progress.due = [] { return std::chrono::steady_clock::time_point::min(); };
    progress.show = [&shown](std::uint64_t directories, std::uint64_t files) {
      shown.push_back({directories, files, std::this_thread::get_id()});
    };
    const CheckedTree tree =
        checkTree(temp.root(), true, threads, formats, std::nullopt, TreeSelection{}, progress);
    ASSERT_EQ(tree.directories, 30U);
    ASSERT_EQ(tree.files, 2U + 6 * 3 + 24 * 3);
    ASSERT_FALSE(shown.empty());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].thread, std::this_thread::get_id()) << "call " << i;
      if (i == 0) continue;
      EXPECT_GE(shown[i].directories, shown[i - 1].directories) << "call " << i;
      EXPECT_GE(shown[i].files, shown[i - 1].files) << "call " << i;
    }
    // The start is counted from the first call on.
    EXPECT_GE(shown.front().directories, 1U);
    EXPECT_EQ(shown.back().directories, 1 + tree.directories);
    EXPECT_EQ(shown.back().files, tree.files);
  }
}

TEST(CheckProgress, NothingIsShownBeforeItIsDue) {
  TempDir temp;
  ASSERT_FALSE(temp.root().empty());
  buildTree(temp.root());
  const std::vector<DiscFormat> formats = {DiscFormat::Joliet};
  int calls = 0;
  CheckProgress progress;
  // As a progress line that is never drawn answers.
  progress.due = [] { return std::chrono::steady_clock::time_point::max(); };
  progress.show = [&calls](std::uint64_t, std::uint64_t) { ++calls; };
  const CheckedTree tree =
      checkTree(temp.root(), true, 2, formats, std::nullopt, TreeSelection{}, progress);
  EXPECT_EQ(tree.directories, 30U);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace nmguard
