// End-to-end tests: the built program, run on trees made here, must write
// exactly these bytes to stdout and stderr and end with exactly this status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "expected.h"
#include "fixture.h"

namespace e2e {
namespace {

// ---- command line ----

TEST(CommandLine, WrongArgumentCountWritesUsage) {
  TempTree tree;
  const std::vector<std::vector<std::string>> cases = {
      {}, {tree.root()}, {tree.root(), "1", "/s", "extra"}, {"/nonexistent", "9", "x", "y", "z"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::Message() << args.size() << " arguments");
    expectRun(run(args), "", usage(), 1);
  }
}

TEST(CommandLine, MissingStartDirectoryIsCheckedBeforeTheLevel) {
  TempTree tree;
  tree.file("FILE.TXT");
  const struct {
    const char* label;
    std::string arg;
    std::string level;
    std::string shown;
  } cases[] = {
      {"missing", tree.path("nope"), "1", tree.path("nope")},
      {"missing, trailing slash dropped", tree.path("nope/"), "1", tree.path("nope")},
      {"a file", tree.path("FILE.TXT"), "1", tree.path("FILE.TXT")},
      {"missing with a bad level", tree.path("nope"), "9", tree.path("nope")},
      // An unset shell variable must not walk the whole system.
      {"empty argument", "", "1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expectRun(run({c.arg, c.level}), "", errStartDir(c.shown), 3);
  }
}

TEST(CommandLine, LevelOutOfRangeIsRefusedWithTheNumberAsRead) {
  TempTree tree;
  const struct {
    const char* arg;
    const char* shown;
  } cases[] = {
      {"0", "0"},
      {"5", "5"},
      {"7", "7"},
      {"x3", "0"},
      {"-2", "-2"},
      {"", "0"},
      {"+-3", "0"},
      {"99999999999", "2147483647"},
      {"2147483648", "2147483647"},
      {"-99999999999", "-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("level argument '") + c.arg + "'");
    expectRun(run({tree.root(), c.arg, "/s"}), "", errLevel(c.shown), 1);
  }
}

TEST(CommandLine, LevelIsReadAsAtoiReadsIt) {
  TempTree tree;
  for (const char* arg : {"3", "03", "+3", "3x", " 3", "\t\n3", "3.9"}) {
    SCOPED_TRACE(std::string("level argument '") + arg + "'");
    Report r;
    r.level = 3;
    r.startPath = tree.root();
    expectRun(run({tree.root(), arg}), report(r), "", 0);
  }
}

TEST(CommandLine, OnlyBackslashSLeavesRecursionOff) {
  TempTree tree;
  tree.dir("SUB");
  tree.file("SUB/INNER.TXT");
  const struct {
    std::vector<std::string> extra;
    bool recurse;
  } cases[] = {
      {{}, false},      {{"/s"}, true},  {{"/S"}, true},   {{"-s"}, true},
      {{"s"}, true},    {{""}, true},    {{"word"}, true}, {{"\\s"}, false},
      {{"\\S"}, false}, {{"\\x"}, true}, {{"\\ss"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {tree.root(), "1"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(testing::Message()
                 << "third argument '" << (c.extra.empty() ? "<none>" : c.extra[0]) << "'");
    Report r;
    r.startPath = tree.root();
    r.directories = 2;
    r.files = c.recurse ? 1 : 0;
    expectRun(run(args), report(r), "", 0);
  }
}

TEST(CommandLine, OneTrailingSlashIsRemoved) {
  TempTree tree;
  tree.file("bad name");
  for (const std::string suffix : {"", "/", "//"}) {
    SCOPED_TRACE("start path ends in '" + suffix + "'");
    const std::string shown = suffix.empty() ? tree.root() : tree.root() + suffix.substr(1);
    Report r;
    r.startPath = shown;
    r.files = 1;
    r.badFiles = 1;
    expectRun(run({tree.root() + suffix, "1", "/s"}), report(r),
              invalidLines({shown + "/bad name"}), 0);
  }
}

TEST(CommandLine, RelativeStartPathIsUsedAsGiven) {
  TempTree tree;
  tree.dir("cd");
  tree.file("cd/x");
  Report r;
  r.startPath = "cd";
  r.files = 1;
  r.badFiles = 1;
  RunOptions options;
  options.workingDirectory = tree.root();
  expectRun(run({"cd", "1", "/s"}, options), report(r), invalidLines({"cd/x"}), 0);
}

TEST(CommandLine, SlashAloneIsTheRootDirectory) {
  if (gVariant.windows) GTEST_SKIP() << "POSIX root; Windows: WindowsPaths";
  // The root's contents differ from machine to machine: check the start
  // line, that the run completes, and that each listed name hangs off "/".
  const RunResult got = run({"/", "1"});
  EXPECT_EQ(got.status, 0);
  const std::string start =
      text(pick("Startverzeichnis       : \n", "Root directory         : \n"));
  EXPECT_NE(got.out.find(start), std::string::npos) << got.out;
  EXPECT_TRUE(got.err.empty() || got.err[0] == '/') << got.err;
}

// ---- the walk ----

TEST(Walk, EmptyTreeAtEveryLevel) {
  TempTree tree;
  for (int level = 1; level <= 4; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    Report r;
    r.level = level;
    r.startPath = tree.root();
    expectRun(run({tree.root(), std::to_string(level), "/s"}), report(r), "", 0);
  }
}

TEST(Walk, FilesBeforeSubdirectoriesAndEachDirectoryBeforeItsContents) {
  // Created out of order, so only the program's own ordering can get it right.
  TempTree tree;
  tree.dir("t");
  tree.dir("s");
  tree.file("s/x");
  tree.file("b");
  tree.file("a");
  tree.file("s/OK.TXT");
  Report r;
  r.startPath = tree.root();
  r.directories = 3;
  r.files = 4;
  r.badDirectories = 2;
  r.badFiles = 3;
  const std::string d = tree.root();
  expectRun(run({d, "1", "/s"}), report(r),
            invalidLines({d + "/a", d + "/b", d + "/s", d + "/s/x", d + "/t"}), 0);
}

TEST(Walk, NamesInAscendingByteOrder) {
  TempTree tree;
  // Upper case sorts before lower case, digits before letters, 0xC3 last.
  for (const char* name : {"b", "B", "a", "_", "1", "\xC3\xA4", "A b"})
    tree.file(name);
  Report r;
  r.startPath = tree.root();
  r.files = 7;
  r.badFiles = 4;
  const std::string d = tree.root() + "/";
  expectRun(run({tree.root(), "1"}), report(r),
            invalidLines({d + "A b", d + "a", d + "b", d + "\xC3\xA4"}), 0);
}

TEST(Walk, WithoutRecursionSubdirectoriesAreCountedAndCheckedButNotEntered) {
  TempTree tree;
  tree.dir("lower");
  tree.file("lower/bad");
  tree.dir("UPPER");
  tree.file("TOP.TXT", 100);
  Report r;
  r.startPath = tree.root();
  r.directories = 3;
  r.files = 1;
  r.figures.bytes = "100";
  r.figures.kb = "0.098";
  r.badDirectories = 1;
  expectRun(run({tree.root(), "1"}), report(r), invalidLines({tree.root() + "/lower"}), 0);
}

TEST(Walk, HiddenAndSystemEntriesAreNotSeen) {
  if (gVariant.windows)
    GTEST_SKIP() << "POSIX kinds; Windows: WindowsWalk.HiddenAndSystemAttributes";
  TempTree tree;
  tree.file(".hidden", 1000);
  tree.dir(".hdir");
  tree.file(".hdir/inside", 1000);
  tree.dir(".hdir/deeper");
  tree.fifo("pipe");
  tree.symlink("nowhere", "dangling");
  tree.symlink("pipe", "topipe");
  tree.symlink(".hdir", "tohidden");  // a visible link to a hidden directory is walked
  tree.file("REAL.TXT", 10);
  Report r;
  r.startPath = tree.root();
  r.directories = 3;  // start, tohidden, tohidden/deeper
  r.files = 2;        // REAL.TXT, tohidden/inside
  r.figures.bytes = "1010";
  r.figures.kb = "0.986";
  r.figures.mb = "0.001";
  r.badDirectories = 2;
  r.badFiles = 1;
  const std::string d = tree.root();
  expectRun(run({d, "1", "/s"}), report(r),
            invalidLines({d + "/tohidden", d + "/tohidden/inside", d + "/tohidden/deeper"}), 0);
}

TEST(Walk, LinksAreFollowedWithTheTargetsKindAndSize) {
  TempTree tree;
  tree.dir("DATA");
  tree.file("DATA/BIG.BIN", 64);
  tree.symlink("DATA/BIG.BIN", "LINK.BIN");
  tree.symlink("DATA", "ALIAS");
  Report r;
  r.startPath = tree.root();
  // ALIAS comes first in walk order, so DATA is entered through it; DATA
  // itself is counted but not entered again.
  r.directories = 3;
  r.files = 2;  // LINK.BIN, ALIAS/BIG.BIN
  r.figures.bytes = "128";
  r.figures.kb = "0.125";
  expectRun(run({tree.root(), "1", "/s"}), report(r), "", 0);
}

TEST(Walk, LinkLoopsAreCountedButNotEntered) {
  TempTree tree;
  tree.dir("A");
  tree.dir("B");
  tree.symlink("..", "A/UP");     // to an ancestor
  tree.symlink("SELF", "SELF");   // to itself: leads nowhere, not seen
  tree.symlink("../B", "A/TOB");  // two links to each other's directories
  tree.symlink("../A", "B/TOA");
  Report r;
  r.startPath = tree.root();
  // The start, A, A/TOB (B is entered through it), A/TOB/TOA (leads back to
  // A, not entered), A/UP (the start, not entered) and B (already entered).
  r.directories = 6;
  expectRun(run({tree.root(), "1", "/s"}), report(r), "", 0);
}

TEST(Walk, AWebOfLinksCostsNoMoreThanTheTreeItPointsInto) {
  if (gVariant.windows)
    GTEST_SKIP() << "hides the web in a dot directory, an ordinary name on Windows";
  // Thirty directories, each holding two links to the next: a walk that
  // entered every path would list 2^30 directories.
  TempTree tree;
  tree.dir(".web");
  constexpr int kDirectories = 30;
  const auto name = [](int i) { return ".web/D" + std::to_string(100 + i); };
  for (int i = 0; i < kDirectories; ++i) {
    tree.dir(name(i));
    tree.file(name(i) + "/F.TXT", 1);
  }
  for (int i = 0; i + 1 < kDirectories; ++i) {
    const std::string next = "../D" + std::to_string(100 + i + 1);
    tree.symlink(next, name(i) + "/A");
    tree.symlink(next, name(i) + "/B");
  }
  tree.symlink(".web/D100", "ENTRY");
  Report r;
  r.startPath = tree.root();
  r.directories = 1 + 1 + 2 * (kDirectories - 1);  // the start, ENTRY, every A and B
  r.files = kDirectories;
  r.figures.bytes = "30";
  r.figures.kb = "0.029";
  const auto begin = std::chrono::steady_clock::now();
  const RunResult got = run({tree.root(), "1", "/s"});
  const auto took = std::chrono::steady_clock::now() - begin;
  expectRun(got, report(r), "", 0);
  EXPECT_LT(took, std::chrono::seconds(1));
}

TEST(Walk, ADirectoryReachedSeveralWaysIsEnteredThroughTheFirstInWalkOrder) {
  // Z is reached as A/LINK, as B and by its own name; A/LINK comes first in
  // walk order, so only its path shows what is inside.
  TempTree tree;
  tree.dir("A");
  tree.dir("Z");
  tree.file("Z/bad name.txt", 3);
  tree.dir("Z/lower");
  tree.symlink("../Z", "A/LINK");
  tree.symlink("Z", "B");
  Report r;
  r.startPath = tree.root();
  r.directories = 6;  // the start, A, A/LINK, A/LINK/lower, B, Z
  r.files = 1;
  r.figures.bytes = "3";
  r.figures.kb = "0.003";
  r.badDirectories = 1;
  r.badFiles = 1;
  const std::string d = tree.root();
  for (const bool combined : {false, true}) {
    SCOPED_TRACE(combined ? "both streams to one pipe" : "separate pipes");
    RunOptions options;
    options.combineStreams = combined;
    const std::string lines = invalidLines({d + "/A/LINK/bad name.txt", d + "/A/LINK/lower"});
    if (combined) {
      expectRun(run({d, "1", "/s"}, options), lines + report(r), "", 0);
    } else {
      expectRun(run({d, "1", "/s"}, options), report(r), lines, 0);
    }
  }
}

TEST(Walk, TheByteTotalStopsAtItsLargestValue) {
  // Sparse files this large need a file system that allows them (tmpfs).
  TempTree big("/dev/shm");
  TempTree alone("/dev/shm");
  for (const TempTree* t : {&big, &alone}) {
    const int fd = open(t->path("MAX.BIN").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const bool grown = ftruncate(fd, std::numeric_limits<off_t>::max()) == 0;
    close(fd);
    if (!grown) GTEST_SKIP() << "no file system here allows a file of 2^63 - 1 bytes";
  }
  big.file("ONE.BIN", 1);
  // One more byte than the largest total must print as the largest total.
  const RunResult withOne = run({big.root(), "4", "/s"});
  const RunResult without = run({alone.root(), "4", "/s"});
  ASSERT_EQ(without.status, 0);
  std::string expected = without.out;
  const std::string files = text(pick("Dateien                : ", "Files                  : "));
  const std::size_t at = expected.find(files);
  ASSERT_NE(at, std::string::npos);
  expected.replace(at + files.size(), 1, "2");
  std::string got = withOne.out;
  // The start paths differ; compare from the directory count on.
  const std::string dirs = text(pick("Verzeichnisse          : ", "Directories            : "));
  ASSERT_NE(got.find(dirs), std::string::npos);
  EXPECT_EQ(got.substr(got.find(dirs)), expected.substr(expected.find(dirs)));
  EXPECT_NE(got.find("9223372036854775807"), std::string::npos) << got;
  EXPECT_EQ(withOne.err, "");
  EXPECT_EQ(withOne.status, 0);
}

TEST(Walk, UnreadableDirectoryIsCountedAndCheckedInItsParent) {
  if (gVariant.windows) GTEST_SKIP() << "no second user for Wine's prefix";
  TempTree tree;
  tree.dir("locked");
  tree.file("locked/SECRET.TXT", 5);
  tree.file("OPEN.TXT", 7);
  ASSERT_EQ(chmod(tree.path("locked").c_str(), 0), 0);
  Report r;
  r.startPath = tree.root();
  r.directories = 2;
  r.files = 1;
  r.figures.bytes = "7";
  r.figures.kb = "0.007";
  r.badDirectories = 1;
  RunOptions options;
  options.asUnprivilegedUser = true;
  expectRun(run({tree.root(), "1", "/s"}, options), report(r),
            invalidLines({tree.root() + "/locked"}) +
                warnUnreadable(tree.root() + "/locked", std::strerror(EACCES)),
            2);
}

TEST(Walk, ADirectoryListableButNotSearchableIsCountedTheSameByBothWalks) {
  if (gVariant.windows) GTEST_SKIP() << "POSIX permission bits";
  // As after chmod -R 644: the names can be listed, but neither the files'
  // sizes nor the subdirectories can be reached.
  TempTree tree;
  tree.dir("top");
  tree.file("top/FILE.TXT", 10);
  tree.file("top/bad name", 20);
  tree.dir("top/SUB");
  tree.file("top/SUB/INNER.TXT", 30);
  ASSERT_EQ(chmod(tree.path("top/SUB").c_str(), 0644), 0);
  ASSERT_EQ(chmod(tree.path("top").c_str(), 0644), 0);
  const std::string top = tree.path("top");
  Report r;
  r.startPath = top;
  r.directories = 2;
  r.files = 2;  // counted although their sizes are out of reach
  r.badFiles = 1;
  RunOptions options;
  options.asUnprivilegedUser = true;
  const std::string reason = std::strerror(EACCES);
  expectRun(run({top, "1", "/s"}, options), report(r),
            warnUnreadable(top, reason) + invalidLines({top + "/bad name"}) +
                warnUnreadable(top + "/SUB", reason),
            2);
  ASSERT_EQ(chmod(tree.path("top").c_str(), 0755), 0);  // so that it can be removed
  ASSERT_EQ(chmod(tree.path("top/SUB").c_str(), 0755), 0);
}

// ---- names ----

TEST(Names, AwkwardNamesAreCheckedAndWrittenUnchanged) {
  if (gVariant.windows)
    GTEST_SKIP()
        << "Wine maps control characters, backslashes and non-UTF-8 bytes; Windows: WindowsNames";
  TempTree tree;
  const struct {
    const char* name;
    bool validAtLevel3;
  } cases[] = {
      {"%s%n%d", true},       // printf conversions are plain bytes
      {"line\nfeed", false},  // control characters are in no set
      {"carriage\rreturn", false},
      {"back\\slash", false},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       true},                        // UTF-8 umlauts
      {"A\xCC\x88rger", true},       // decomposed umlaut, as macOS writes it
      {"caf\x65\xCC\x81", false},    // decomposed e acute: not in the set
      {"old\x94name", true},         // a code page 850 byte, not UTF-8
      {"price\xE2\x82\xAC", false},  // the euro sign: no code page 850 byte
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"
       "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"
       "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
       true},  // 31 umlauts: 62 bytes of UTF-8, 31 of code page 850
  };
  // The program lists in byte order; so must the expectation, and a map of
  // std::string keys is in that order.
  std::map<std::string, bool> validAtLevel3;
  for (const auto& c : cases) {
    tree.file(c.name);
    validAtLevel3[c.name] = c.validAtLevel3;
  }
  std::vector<std::string> level1;
  std::vector<std::string> level3;
  for (const auto& [name, valid] : validAtLevel3) {
    level1.push_back(tree.root() + "/" + name);
    if (!valid) level3.push_back(tree.root() + "/" + name);
  }
  Report r;
  r.startPath = tree.root();
  r.files = static_cast<int>(validAtLevel3.size());
  r.badFiles = r.files;
  expectRun(run({tree.root(), "1"}), report(r), invalidLines(level1), 0);
  r.level = 3;
  r.badFiles = static_cast<int>(level3.size());
  expectRun(run({tree.root(), "3"}), report(r), invalidLines(level3), 0);
}

TEST(Names, StartPathIsWrittenUnchanged) {
  if (gVariant.windows)
    GTEST_SKIP() << "not UTF-8; Windows: WindowsPaths.StartArgumentOutsideTheAnsiCodePage";
  TempTree tree;
  const std::string odd = "100% \xFF\ndir";
  tree.dir(odd);
  tree.file(odd + "/x");
  const std::string start = tree.path(odd);
  Report r;
  r.startPath = start;
  r.files = 1;
  r.badFiles = 1;
  expectRun(run({start, "1"}), report(r), invalidLines({start + "/x"}), 0);
  expectRun(run({start + "x", "1"}), "", errStartDir(start + "x"), 3);
}

// ---- output ----

TEST(Output, StreamsRedirectedTogetherPutTheNamesBeforeTheReport) {
  TempTree shallow;
  TempTree tree;
  // A start path near the system's limit (PATH_MAX, 4096 with its end)
  // makes the report longer than the C library's usual buffer of 4 KiB: it
  // must still come whole, after every name.
  std::string deep;
  while (tree.root().size() + deep.size() < 3700) {
    deep += (deep.empty() ? "" : "/") + std::string(250, 'd');
    tree.dir(deep);
  }
  deep += "/" + std::string(4000 - 2 - tree.root().size() - deep.size(), 'e');
  tree.dir(deep);
  ASSERT_EQ(tree.path(deep).size(), 4000u);
  shallow.file("bad");
  tree.file(deep + "/bad");
  for (const std::string& start : {shallow.root(), tree.path(deep)}) {
    SCOPED_TRACE("a start path of " + std::to_string(start.size()) + " bytes");
    Report r;
    r.startPath = start;
    r.files = 1;
    r.badFiles = 1;
    RunOptions options;
    options.combineStreams = true;
    const RunResult got = run({start, "1"}, options);
    EXPECT_EQ(got.out, invalidLines({start + "/bad"}) + report(r));
    EXPECT_EQ(got.status, 0);
  }
}

// ---- statistics ----

TEST(Statistics, SizesAndFillRates) {
  const struct {
    const char* label;
    std::vector<std::int64_t> sizes;
    Figures figures;
  } cases[] = {
      {"empty", {}, {}},
      {"exact tie rounds away from zero",
       {64},
       {"64", "0.063", "0.000", "  0.00", "  0.00", "  0.00"}},
      {"tie in KB", {999999, 1}, {"1000000", "976.563", "0.954", "  0.60", "  0.17", "  0.15"}},
      {"reduced to 24 bits",
       {16777219},
       {"16777219", "16384.002", "16.000", " 10.11", "  2.89", "  2.46"}},
      {"a full CDR-74",
       {681984000},
       {"681984000", "666000.000", "650.391", "411.11", "117.46", "100.00"}},
      {"above 2^31 in two files",
       {1610612736, 1610625081},
       {"3221237817", "3145740.000", "3072.012", "1941.81", "554.80", "472.33"}},
      {"one file above 2^32",
       {5368709120},
       {"5368709120", "5242880.000", "5120.000", "3236.35", "924.67", "787.22"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree tree;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      tree.file("F" + std::to_string(i), c.sizes[i]);
    Report r;
    r.startPath = tree.root();
    r.files = static_cast<int>(c.sizes.size());
    r.figures = c.figures;
    expectRun(run({tree.root(), "1"}), report(r), "", 0);
  }
}

// ---- editions ----

// Returns the digits of `s` with every other byte dropped, runs separated.
std::string numbersOf(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != ' ') {
      out.push_back(' ');
    }
  }
  return out;
}

TEST(Editions, BothEditionsAgreeOnEverythingButTheWording) {
  if (gVariant.peerProgram.empty()) GTEST_SKIP() << "no --peer program given";
  TempTree tree;
  tree.dir("sub dir");
  tree.file("sub dir/a.b.c", 123456789);
  tree.file("GOOD.TXT", 1000);
  tree.file("x#y");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{tree.root(), "1", "/s"},
                                             {tree.root(), "4", "/s"},
                                             {tree.root(), "9"},
                                             {tree.path("none"), "1"},
                                             {}}) {
    SCOPED_TRACE(testing::Message() << args.size() << " arguments");
    const RunResult mine = run(args);
    const RunResult peer = runProgram(gVariant.peerProgram, hostArgs(args));
    EXPECT_EQ(mine.status, peer.status);
    EXPECT_EQ(numbersOf(mine.out), numbersOf(peer.out));
    if (mine.status == 0) {
      EXPECT_EQ(mine.err, peer.err);
    }
    EXPECT_NE(mine.out + mine.err, peer.out + peer.err);
  }
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* prefix) -> const char* {
      return arg.rfind(prefix, 0) == 0 ? argv[i] + std::strlen(prefix) : nullptr;
    };
    if (const char* v = value("--program=")) {
      e2e::gVariant.program = v;
    } else if (const char* v = value("--peer=")) {
      e2e::gVariant.peerProgram = v;
    } else if (const char* v = value("--edition=")) {
      e2e::gVariant.edition =
          std::strcmp(v, "en") == 0 ? e2e::Edition::English : e2e::Edition::German;
    } else if (arg == "--windows") {
      e2e::gVariant.windows = true;
    } else if (const char* v = value("--encoding=")) {
      e2e::gVariant.encoding =
          std::strcmp(v, "utf8") == 0 ? e2e::Encoding::Utf8Lf : e2e::Encoding::Cp850Crlf;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (e2e::gVariant.program.empty()) {
    std::fprintf(stderr,
                 "usage: %s --program=PATH [--peer=PATH] [--edition=de|en] "
                 "[--encoding=cp850|utf8] [--windows]\n",
                 argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
