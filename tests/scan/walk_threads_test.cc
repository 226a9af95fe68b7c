// The walks give the same result on any number of threads: the same totals,
// and the same invalid-name lines in the same order, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scan/parallel_walk.h"
#include "scan/scan.h"

namespace nmguard {
namespace {

// A temporary directory, removed with everything below it.
class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nmguard-walk-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~TempDir() {
    if (root_.empty()) return;
    // chmod first: the tree has unreadable directories.
    const std::string cmd = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
    static_cast<void>(std::system(cmd.c_str()));
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

void makeDir(const std::string& path) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << std::strerror(errno);
}

void makeFile(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
}

// Names of every kind the rules and the order care about: valid and invalid
// at each level, UTF-8, decomposed umlauts, bytes that are not UTF-8, and
// names that sort differently as signed and unsigned bytes.
const char* const kFileNames[] = {
    "README.TXT",
    "lower.txt",
    "with space",
    "x;1",
    "Gr\xC3\xB6\xC3\x9F"
    "e.txt",
    "A\xCC\x88rger",
    "bad\xFF\xFE",
    "\xE2\x82\xAC",
    "LONG_NAME_OF_THIRTY_ONE_BYTES_X",
    "a.b.c.d",
};

// Builds a tree of about three thousand directories with files, links to
// files and directories (later and earlier in walk order), link loops,
// hidden entries, FIFOs, an unreadable directory and a chain past the path
// limit.
void buildTree(const std::string& root) {
  constexpr int kTop = 6;
  constexpr int kMiddle = 10;
  constexpr int kLeaves = 48;
  for (int t = 0; t < kTop; ++t) {
    const std::string top = root + "/T" + std::to_string(t);
    makeDir(top);
    for (int m = 0; m < kMiddle; ++m) {
      const std::string middle = top + "/m" + std::to_string(m) + (m % 3 == 0 ? "\xC3\xA4" : "");
      makeDir(middle);
      for (int l = 0; l < kLeaves; ++l) {
        const std::string leaf = middle + "/" + std::to_string(l) + (l % 7 == 0 ? ".d" : "");
        makeDir(leaf);
        const int files = (t * 131 + m * 17 + l) % 4;
        for (int f = 0; f < files; ++f) {
          makeFile(leaf + "/" + kFileNames[(l + f + m) % 10], (l * 37 + f) % 5000);
        }
        if (l % 11 == 0) makeFile(leaf + "/.hidden", 99);
        if (l % 13 == 0) makeLink("../..", leaf + "/up");  // a loop to the top
        if (l % 17 == 0) makeLink(kFileNames[0], leaf + "/file link");
      }
      // Links to directories later and earlier in walk order: the first
      // entry in walk order is entered, the other only counted and checked.
      makeLink("../../T" + std::to_string((t + 1) % kTop) + "/m1", middle + "/zz later");
      makeLink("../../T" + std::to_string((t + kTop - 1) % kTop) + "/m2", middle + "/AA earlier");
    }
    makeDir(top + "/.hidden dir");
    makeFile(top + "/.hidden dir/INSIDE.TXT", 5);
    ASSERT_EQ(mkfifo((top + "/fifo").c_str(), 0644), 0);
  }
  makeLink("nowhere", root + "/dangling");
  makeDir(root + "/locked");
  makeFile(root + "/locked/SECRET.TXT", 7);
  ASSERT_EQ(chmod((root + "/locked").c_str(), 0), 0);  // unreadable unless root

  // A chain whose lower directories cannot be opened by their whole path.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string name(60, 'D');
  for (int level = 0; level < 80; ++level) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int file = openat(fd, "deep file", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    close(file);
    const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = child;
    ASSERT_GE(fd, 0);
  }
  close(fd);
}

struct WalkResult {
  ScanTotals counted;
  ScanTotals checked;
  std::string lines;
  ScanGaps gaps;
};

// Runs both walks as the program does, with standard error caught in a file.
WalkResult walkOn(const std::string& root, bool recurse, CheckLevel level, std::size_t threads) {
  WalkResult result{{1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {}, {}};
  scanTreeOnThreads(result.counted, root, recurse, ScanPass::CountPass, level, result.gaps,
                    threads);

  std::FILE* caught = std::tmpfile();
  EXPECT_NE(caught, nullptr);
  if (caught == nullptr) return result;
  const int saved = dup(2);
  dup2(fileno(caught), 2);
  scanTreeOnThreads(result.checked, root, recurse, ScanPass::CheckPass, level, result.gaps,
                    threads);
  dup2(saved, 2);
  close(saved);
  std::rewind(caught);
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, caught)) > 0;)
    result.lines.append(buf, n);
  std::fclose(caught);
  return result;
}

void expectSameTotals(const ScanTotals& a, const ScanTotals& b) {
  EXPECT_EQ(a.directoryCount, b.directoryCount);
  EXPECT_EQ(a.badDirectoryCount, b.badDirectoryCount);
  EXPECT_EQ(a.fileCount, b.fileCount);
  EXPECT_EQ(a.badFileCount, b.badFileCount);
  EXPECT_EQ(a.byteCount, b.byteCount);
}

TEST(WalkThreads, SeveralThreadsGiveTheBytesOfOne) {
  TempDir dir;
  ASSERT_FALSE(dir.root().empty());
  buildTree(dir.root());
  if (testing::Test::HasFatalFailure()) return;

  for (const bool recurse : {true, false}) {
    for (const CheckLevel level : {1, 4}) {
      SCOPED_TRACE(testing::Message() << "recurse " << recurse << ", level " << level);
      const WalkResult one = walkOn(dir.root(), recurse, level, 1);
      if (recurse) {
        // Sanity: the tree really is large and the lines really are there.
        EXPECT_GT(one.counted.directoryCount, 2900);
        EXPECT_GT(one.checked.badFileCount + one.checked.badDirectoryCount, 100);
        // Only the locked directory is out of reach, and only without root.
        EXPECT_EQ(one.gaps.incomplete, geteuid() != 0);
      }
      // The counting walk and the checking walk see the same tree.
      EXPECT_EQ(one.counted.directoryCount, one.checked.directoryCount);
      EXPECT_EQ(one.counted.fileCount, one.checked.fileCount);
      for (const std::size_t threads : {2, 3, 8}) {
        for (int round = 0; round < 3; ++round) {
          SCOPED_TRACE(testing::Message() << threads << " threads, round " << round);
          const WalkResult many = walkOn(dir.root(), recurse, level, threads);
          expectSameTotals(many.counted, one.counted);
          expectSameTotals(many.checked, one.checked);
          EXPECT_EQ(many.gaps.incomplete, one.gaps.incomplete);
          EXPECT_TRUE(many.lines == one.lines) << "the invalid-name lines differ";
        }
      }
    }
  }
}

// Two chains, a/ of short names and b/ of long ones, each ending in a link
// L to S beside the tree, so that through b the paths below S pass the path
// limit. A walk that enters S through whichever way a thread reaches first
// counts 100 or 150 files by chance.
void buildTwoWaysIn(const std::string& outer) {
  makeDir(outer + "/t");
  std::string s = outer + "/S";
  makeDir(s);
  for (int i = 0; i < 3; ++i) {
    s += "/" + std::string(190, 'x');
    makeDir(s);
    for (int f = 0; f < 50; ++f)
      makeFile(s + "/F" + std::to_string(f), f);
  }
  for (const std::string& name : {std::string("aa"), std::string(200, 'b')}) {
    std::string p = outer + "/t/" + name.substr(0, 1);
    makeDir(p);
    for (int i = 0; i < 17; ++i) {
      p += "/" + name;
      makeDir(p);
    }
    makeLink(outer + "/S", p + "/L");
  }
}

// Level k holds "a/" and the real "b/", level k + 1, and "a/0sib" leads to
// "../b": each level is entered through the link, so the walk-order path of
// the last passes 45 links, more than one lookup follows. Every level also
// links to all its ancestors.
void buildLinkWeb(const std::string& outer) {
  std::string level = outer + "/t";
  makeDir(level);
  for (int k = 0; k < 45; ++k) {
    makeFile(level + "/F", k);
    makeDir(level + "/a");
    makeDir(level + "/b");
    makeLink("../b", level + "/a/0sib");
    std::string up = "..";
    for (int j = 0; j < k; ++j, up += "/..")
      makeLink(up, level + "/up" + std::to_string(j));
    level += "/b";
  }
}

TEST(WalkThreads, TreesWithManyWaysInGiveOneAnswer) {
  const struct {
    const char* label;
    void (*build)(const std::string&);
    std::int32_t files;
  } cases[] = {
      {"two ways into S, one past the path limit", buildTwoWaysIn, 150},
      {"a web of links deeper than a lookup follows", buildLinkWeb, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ASSERT_FALSE(dir.root().empty());
    c.build(dir.root());
    if (testing::Test::HasFatalFailure()) return;
    const std::string start = dir.root() + "/t";
    const WalkResult one = walkOn(start, true, 4, 1);
    EXPECT_EQ(one.counted.fileCount, c.files);
    EXPECT_FALSE(one.gaps.incomplete) << one.lines;
    EXPECT_EQ(one.counted.directoryCount, one.checked.directoryCount);
    EXPECT_EQ(one.counted.fileCount, one.checked.fileCount);
    for (const std::size_t threads : {2, 3, 8}) {
      for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(testing::Message() << threads << " threads, round " << round);
        const WalkResult many = walkOn(start, true, 4, threads);
        expectSameTotals(many.counted, one.counted);
        expectSameTotals(many.checked, one.checked);
        EXPECT_FALSE(many.gaps.incomplete);
        EXPECT_TRUE(many.lines == one.lines) << "the invalid-name lines differ";
      }
    }
  }
}

TEST(WalkThreads, CountersStopAtTheirLargestValue) {
  const struct {
    const char* label;
    std::int64_t start;
    std::uint64_t amount;
    std::int64_t expected;
  } cases[] = {
      {"far below", 5, 7, 12},
      {"one below the top", 2147483646, 1, 2147483647},
      {"onto the top", 2147483646, 2, 2147483647},
      {"past the top", 2147483000, 10000, 2147483647},
      {"amount past 32 bits", 0, 0x100000005ull, 2147483647},
      {"at the top", 2147483647, 1, 2147483647},
  };
  for (const auto& c : cases) {
    std::int32_t counter = static_cast<std::int32_t>(c.start);
    addSaturating(counter, c.amount);
    EXPECT_EQ(counter, c.expected) << c.label;
  }
  std::int64_t bytes = INT64_MAX - 1;
  addSaturating(bytes, 1);
  EXPECT_EQ(bytes, INT64_MAX) << "bytes onto the top";
  addSaturating(bytes, 1);
  EXPECT_EQ(bytes, INT64_MAX) << "bytes past the top";
  bytes = 3;
  addSaturating(bytes, UINT64_MAX);
  EXPECT_EQ(bytes, INT64_MAX) << "bytes, an amount past 63 bits";
}

// Jobs of uneven cost come out in the order they were filled, each made
// once, whatever the threads and the window; the texts of one slot never
// mix with those of the next job in that slot.
TEST(OrderedJobs, TextsComeOutInFillOrder) {
  const struct {
    std::size_t threads;
    std::size_t window;
    std::size_t jobs;
  } cases[] = {{1, 1, 50},  {1, 4, 50},    {2, 1, 50}, {2, 8, 300},
               {3, 2, 300}, {8, 32, 1000}, {4, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.threads << " threads, window " << c.window << ", " << c.jobs << " jobs");
    std::vector<std::size_t> slotJob(c.window, SIZE_MAX);
    std::size_t filled = 0;
    std::vector<std::atomic<int>> made(c.jobs);
    std::string written;
    std::string expected;
    OrderedJobs jobs;
    jobs.fill = [&](std::size_t slot) {
      EXPECT_LT(slot, c.window);
      if (filled == c.jobs) return false;
      slotJob[slot] = filled++;
      return true;
    };
    jobs.make = [&](std::size_t slot, std::string& text) {
      EXPECT_TRUE(text.empty());
      const std::size_t job = slotJob[slot];
      ++made[job];
      // Every seventh job is slow, so that later ones finish first.
      if (job % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      text = "job " + std::to_string(job) + "\n";
    };
    jobs.write = [&](std::string& text) { written += text; };
    runOrderedJobs(c.threads, c.window, jobs);
    for (std::size_t job = 0; job < c.jobs; ++job) {
      expected += "job " + std::to_string(job) + "\n";
      EXPECT_EQ(made[job].load(), 1) << "job " << job;
    }
    EXPECT_EQ(written, expected);
  }
}

}  // namespace
}  // namespace nmguard
