// End-to-end tests of trees that a walk by whole paths gets wrong: deeper
// than the path limit, reached through more links than one lookup may
// follow, whose contents depend on the way in, and a list of names that must
// not wait behind a slow directory.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expected.h"
#include "fixture.h"

extern char** environ;

namespace e2e {
namespace {

// Makes `depth` nested directories named `name` below `top`, each opened
// relative to its parent, since the full path of the lower levels is too
// long for any single call; a file named `file` goes into the top, into
// every `fileEvery`th level and into the bottom. Returns the paths of the
// directories that hold the file, top first.
std::vector<std::string> makeChain(const std::string& top, const std::string& name, int depth,
                                   int fileEvery, const std::string& file) {
  std::vector<std::string> holders;
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_GE(fd, 0) << top;
  std::string path = top;
  for (int level = 0; fd >= 0 && level <= depth; ++level) {
    if (level == 0 || level == depth || level % fileEvery == 0) {
      const int f = openat(fd, file.c_str(), O_WRONLY | O_CREAT, 0644);
      EXPECT_GE(f, 0) << "level " << level;
      close(f);
      holders.push_back(path);
    }
    if (level == depth) break;
    EXPECT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << "level " << level;
    const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = child;
    path += "/" + name;
  }
  if (fd >= 0) close(fd);
  return holders;
}

// Returns a directory on a file system in memory when there is one: making
// and removing tens of thousands of levels takes seconds on a disk.
std::string memoryFileSystem() {
  struct stat st;
  return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0
             ? "/dev/shm"
             : "";
}

TEST(DeepTrees, WalkedToTheBottomWhateverTheirPathLength) {
  if (gVariant.windows) GTEST_SKIP() << "built with POSIX calls; Windows: WindowsPaths";
  const struct {
    const char* label;
    int depth;
    std::string name;
    int fileEvery;
  } cases[] = {
      {"200 levels of 30 bytes, past the path limit", 200, std::string(30, 'D'), 1},
      {"5,000 levels", 5000, "D", 1000},
      {"20,000 levels", 20000, "D", 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree tree(memoryFileSystem());
    // "#" is in no level's set, so each file gives a line with its path.
    const std::vector<std::string> holders =
        makeChain(tree.root(), c.name, c.depth, c.fileEvery, "bad#");
    if (testing::Test::HasFailure()) return;
    Report r;
    r.level = 4;
    r.startPath = tree.root();
    r.directories = c.depth + 1;
    r.files = static_cast<int>(holders.size());
    r.badFiles = r.files;
    std::vector<std::string> lines;
    for (const std::string& dir : holders)
      lines.push_back(dir + "/bad#");
    ASSERT_GT(lines.back().size(), static_cast<std::size_t>(PATH_MAX));
    expectRun(run({tree.root(), "4", "/s"}), report(r), invalidLines(lines), 0);
    // The fixture's own removal keeps a descriptor per level; rm keeps a
    // few, whatever the depth.
    const std::string remove = "rm -rf '" + tree.root() + "'";
    EXPECT_EQ(std::system(remove.c_str()), 0);
  }
}

TEST(LinkWebs, PathsThroughMoreLinksThanOneLookupFollows) {
  if (gVariant.windows) GTEST_SKIP() << "POSIX links; Windows: WindowsWalk";
  // Level k holds a file F, "a/" and the real "b/", level k + 1, and
  // "a/0sib" leads to "../b". "0sib" sorts first, so level k + 1 is entered
  // through it: the walk-order path of level 45 passes 45 links, more than
  // the system follows in one lookup.
  constexpr int kLevels = 45;
  TempTree tree;
  std::string level;
  for (int k = 0; k < kLevels; ++k) {
    tree.file(level + "F");
    tree.dir(level + "a");
    if (k + 1 < kLevels) {
      tree.dir(level + "b");
      tree.symlink("../b", level + "a/0sib");
    }
    level += "b/";
  }
  Report r;
  r.level = 4;
  r.startPath = tree.root();
  // Every level counts a/ and b/ and a/0sib, but the last only a/.
  r.directories = 1 + 3 * (kLevels - 1) + 1;
  r.files = kLevels;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    expectRun(run({tree.root(), "4", "/s"}), report(r), "", 0);
  }
}

TEST(OneAnswer, ADirectoryReachedByAShortAndALongWayIsEnteredByTheFirst) {
  if (gVariant.windows) GTEST_SKIP() << "POSIX links; Windows: WindowsWalk";
  // Two chains, t/a with short names and t/b with long ones, each end in a
  // link L to S beside the tree. Through t/b the paths below S pass the path
  // limit; t/a comes first in walk order, so S is entered through it alone,
  // in the counting walk as in the checking walk, on any number of threads.
  TempTree outer;
  outer.dir("t");
  outer.dir("S");
  const std::string longName(190, 'x');
  std::string s = "S";
  std::vector<std::string> sDirs;
  for (int i = 0; i < 3; ++i) {
    s += "/" + longName;
    outer.dir(s);
    sDirs.push_back(s.substr(1));
    for (int f = 0; f < 50; ++f)
      outer.file(s + "/F" + std::to_string(100 + f));
  }
  std::vector<std::string> lines;
  struct Chain {
    const char* top;
    std::string name;
  };
  for (const Chain& chain : {Chain{"a", "aa"}, Chain{"b", std::string(200, 'b')}}) {
    std::string p = std::string("t/") + chain.top;
    outer.dir(p);
    for (int i = 0; i < 17; ++i) {
      p += "/" + chain.name;
      outer.dir(p);
      if (chain.name.size() > 31) lines.push_back(outer.path(p));
    }
    outer.symlink(outer.path("S"), p + "/L");
    if (chain.name.size() <= 31) {
      // S's own directories are listed where it is entered, through t/a.
      for (const std::string& d : sDirs)
        lines.push_back(outer.path(p + "/L" + d));
    }
  }
  Report r;
  r.level = 4;
  r.startPath = outer.path("t");
  r.directories = 1 + 2 + 2 * 17 + 2 + 3;
  r.files = 150;
  r.badDirectories = 3 + 17;
  ASSERT_GT(outer.path("t/b").size() + 18 * 201 + 3 * 191, static_cast<std::size_t>(PATH_MAX));
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    expectRun(run({outer.path("t"), "4", "/s"}), report(r), invalidLines(lines), 0);
  }
}

TEST(DeepTrees, ABushyTreeWalksWithFewDescriptors) {
  if (gVariant.windows) GTEST_SKIP() << "POSIX descriptors";
  // Every level holds the next level, "a...", and a leaf, "b...", that comes
  // after the whole of the next level: at the bottom every ancestor still
  // has its leaf to come. With 40 descriptors only a few stay open; the
  // others are opened again from an ancestor, by paths too long for one
  // call, and nothing may be missed.
  constexpr int kLevels = 300;
  const std::string next(100, 'a');
  const std::string leaf(100, 'b');
  TempTree tree(memoryFileSystem());
  int fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kLevels; ++level) {
    ASSERT_EQ(mkdirat(fd, leaf.c_str(), 0755), 0);
    const int file = openat(fd, (leaf + "/F").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    close(file);
    ASSERT_EQ(mkdirat(fd, next.c_str(), 0755), 0);
    const int child = openat(fd, next.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = child;
    ASSERT_GE(fd, 0);
  }
  close(fd);
  Report r;
  r.level = 2;  // names of 100 bytes are too long for level 2
  r.startPath = tree.root();
  r.directories = 1 + 2 * kLevels;
  r.files = kLevels;
  r.badDirectories = 2 * kLevels;
  // Walk order: a level's "a..." line, everything below it, then its "b...".
  std::vector<std::string> lines;
  std::string path = tree.root();
  for (int level = 0; level < kLevels; ++level) {
    lines.push_back(path + "/" + next);
    path += "/" + next;
  }
  for (int level = kLevels - 1; level >= 0; --level) {
    path.resize(path.size() - next.size() - 1);
    lines.push_back(path + "/" + leaf);
  }
  const RunResult got = runProgram(
      "/bin/sh", {"-c", "ulimit -n 40 && exec \"$0\" \"$1\" 2 /s", gVariant.program, tree.root()});
  expectRun(got, report(r), invalidLines(lines), 0);
  const std::string remove = "rm -rf '" + tree.root() + "'";
  EXPECT_EQ(std::system(remove.c_str()), 0);
}

// Returns the path of `program` in the usual places, or "" when none has it.
std::string findTool(const std::string& program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    const std::string path = dir + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

TEST(OneAnswer, ABindMountSeenOnOnePathOnly) {
  if (gVariant.windows) GTEST_SKIP() << "Linux mounts";
  // t/a/S/m has a tmpfs of 100 files mounted on it; t/d/S2 is a bind mount
  // of t/a/S, where that mount is not seen (m holds one file there). Both
  // lead to the same directory S, entered through t/a, its first entry in
  // walk order, by both walks.
  const std::string unshare = findTool("unshare");
  if (unshare.empty()) GTEST_SKIP() << "no unshare to make a mount namespace";
  TempTree tree;
  for (const char* d : {"a", "a/S", "a/S/m", "d", "d/S2"})
    tree.dir(d);
  tree.file("a/S/m/x");
  const char* const script =
      "mount -t tmpfs none \"$1/a/S/m\" || exit 99\n"
      "i=0; while [ $i -lt 100 ]; do : >\"$1/a/S/m/f$i\"; i=$((i + 1)); done\n"
      "mount --bind \"$1/a/S\" \"$1/d/S2\" || exit 99\n"
      "exec \"$0\" \"$1\" 1 /s\n";
  const RunResult probe =
      runProgram(unshare, {"-rm", "sh", "-c", "mount -t tmpfs none \"$0\"", tree.path("d")});
  if (probe.status != 0)
    GTEST_SKIP() << "no mount namespace with tmpfs here (unshare -rm): " << probe.err;

  Report r;
  r.level = 1;
  r.startPath = tree.root();
  r.directories = 6;
  r.files = 100;
  r.badDirectories = 3;  // a, m, d: lower case
  r.badFiles = 100;
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i)
    names.push_back("f" + std::to_string(i));
  std::sort(names.begin(), names.end());
  std::vector<std::string> lines{tree.path("a"), tree.path("a/S/m")};
  for (const std::string& n : names)
    lines.push_back(tree.path("a/S/m/" + n));
  lines.push_back(tree.path("d"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    expectRun(runProgram(unshare, {"-rm", "sh", "-c", script, gVariant.program, tree.root()}),
              report(r), invalidLines(lines), 0);
  }
}

// Fills the pipe whose write end is `fd` to the brim; returns the bytes
// written, or -1.
long fillPipe(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  long total = 0;
  // Whole pages first, then single bytes into whatever the last page left.
  static const char page[4096] = {};
  for (std::size_t chunk : {sizeof page, std::size_t{1}}) {
    for (ssize_t n; (n = write(fd, page, chunk)) > 0;)
      total += n;
    if (errno != EAGAIN) total = -1;
  }
  // The program gets this file description, and must block on it.
  if (fcntl(fd, F_SETFL, flags) != 0) return -1;
  return total;
}

// Whether the process `pid` is in a write to its standard error: 1 yes, 0
// no, -1 when the system does not tell.
int inWriteToStderr(pid_t pid) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/syscall", static_cast<int>(pid));
  std::FILE* f = std::fopen(name, "r");
  if (f == nullptr) return -1;
  char text[256] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  if (n == 0) return -1;
  // "running", or the call's number and its arguments in hexadecimal.
  long call = -1;
  unsigned long fd = 0;
  if (std::sscanf(text, "%ld 0x%lx", &call, &fd) != 2) return 0;
  return (call == SYS_write || call == SYS_writev) && fd == 2 ? 1 : 0;
}

// Returns what the open descriptors of process `pid` lead to.
std::vector<std::string> openDescriptors(pid_t pid) {
  std::vector<std::string> targets;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return targets;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[PATH_MAX + 1];
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, PATH_MAX);
    if (n > 0) targets.emplace_back(target, static_cast<std::size_t>(n));
  }
  closedir(d);
  return targets;
}

// A run with standard error on a pipe that is full before the program
// starts, so its first write there blocks until the pipe is read: the
// program stands still at that write, and what it has open then can be
// looked at at leisure.
struct FirstWrite {
  bool told = true;               // the system showed which call the program was in
  bool blocked = false;           // the program came to a write to standard error
  std::vector<std::string> open;  // its descriptors' targets at that write
  double writeSeconds = -1;       // from the start, for the messages only
  double endSeconds = -1;
  std::string err;  // what the program wrote to standard error
  int status = -1;
};
FirstWrite runUntilFirstWrite(std::vector<std::string> argv) {
  FirstWrite result;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return result;
  const long filler = fillPipe(ends[1]);
  if (filler <= 0) {
    ADD_FAILURE() << "could not fill the pipe: " << std::strerror(errno);
    close(ends[0]);
    close(ends[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (std::string& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
    close(ends[0]);
    return result;
  }
  int status = 0;
  bool ended = false;
  // Nothing is read until the program is found in the write, and it cannot
  // get past it before then; a program that never writes ends on its own.
  while (!ended) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    const int writing = inWriteToStderr(pid);
    if (writing < 0) {
      // An ending process stops telling too.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
      } else {
        result.told = false;
      }
      break;
    }
    if (writing == 1) {
      result.blocked = true;
      result.writeSeconds = seconds();
      result.open = openDescriptors(pid);
      break;
    }
    usleep(1000);
  }
  std::string all;
  char buf[65536];
  for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;)
    all.append(buf, static_cast<std::size_t>(n));
  close(ends[0]);
  if (!ended && waitpid(pid, &status, 0) != pid) return result;
  result.endSeconds = seconds();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (all.size() >= static_cast<std::size_t>(filler)) result.err = all.substr(filler);
  return result;
}

// Returns `path` with every link and "." or ".." resolved, as the system
// shows an open descriptor's target.
std::string resolved(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

TEST(Latency, ALineDoesNotWaitForASlowDirectoryListedAfterIt) {
  if (gVariant.windows) GTEST_SKIP() << "POSIX links, processor affinity and /proc";
  const std::string taskset = findTool("taskset");
  if (taskset.empty()) GTEST_SKIP() << "no taskset to run the program on one processor";
  // a/bad# gives a line; b, listed next, holds links that each take the
  // system a thousand lookups to follow, so listing it takes seconds, far
  // past the tenth of a second a line may be held. On one processor the
  // thread that writes the lines lists b itself; the line must still leave
  // while b is being listed, not when b is done. The program is caught at
  // the write of the line (standard error is a full pipe), and b must be
  // open then: b has no subdirectories, so nothing keeps a descriptor on it
  // but its listing. Deciding by that order, not by seconds, leaves the
  // verdict to the program alone, however loaded the machine.
  TempTree tree;
  tree.dir("a");
  tree.file("a/bad#");
  tree.dir("b");
  TempTree chainTop;
  std::string target = chainTop.root();
  makeChain(chainTop.root(), "d", 1000, 1000000, "f");
  for (int i = 0; i < 1000; ++i)
    target += "/d";
  target += "/f";
  for (int i = 0; i < 12000; ++i)
    tree.symlink(target, "b/L" + std::to_string(10000 + i));
  const FirstWrite w =
      runUntilFirstWrite({taskset, "-c", "0", gVariant.program, tree.root(), "4", "/s"});
  if (!w.told) GTEST_SKIP() << "/proc/PID/syscall does not show which call a process is in";
  EXPECT_EQ(w.status, 0);
  ASSERT_TRUE(w.blocked) << "the program never wrote to standard error";
  EXPECT_EQ(w.err, invalidLines({tree.path("a/bad#")}));
  const std::string b = resolved(tree.path("b"));
  std::string open;
  for (const std::string& o : w.open)
    open += "\n  " + o;
  const bool listingB = std::find(w.open.begin(), w.open.end(), b) != w.open.end();
  EXPECT_TRUE(listingB) << "the line was written when b was not being listed (after "
                        << w.writeSeconds << " s; the run ended after " << w.endSeconds
                        << " s); open then:" << open;
}

}  // namespace
}  // namespace e2e
