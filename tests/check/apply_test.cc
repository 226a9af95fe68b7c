// Carrying out a rename plan and undoing it, on trees made at run time:
// a run stopped at every point a crash can come, and one killed by a
// signal, are each undone to the tree they started from, by name, identity
// and size; a target that appears meanwhile is skipped, never replaced; and
// what another process does to the tree during a run (a link swapped in on
// the way, an entry replaced, the journal removed, a second run) never
// makes a rename leave the tree or touch another entry.
#include "check/mending/apply.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "check/engine/tree_check.h"
#include "check/mending/rename_plan.h"
#include "temp_dir.h"

namespace nmguard {
namespace {

namespace fs = std::filesystem;

class TempDir : public testing_support::TempDir {
 public:
  TempDir() : testing_support::TempDir("nmguard-apply") {}
};

void makeFile(const std::string& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << path;
  const std::string data(size, 'd');
  EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fd);
}

// A tree at `root` with names the default formats change, in two levels, so that a directory is
// renamed after what it holds: forbidden characters, a clash after
// replacing, a name that already looks numbered, one too long, a newline
// and a byte that is not UTF-8, a leading dash.
void buildTree(const std::string& root) {
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root + "/odd?dir").c_str(), 0755), 0);
  std::uint64_t size = 1;
  const std::vector<std::string> names = {
      "a*b",       "a?b",         "a_b",   "a_b~2",       std::string(70, 'L') + ".txt",
      "new\nline", "bad\xFF.txt", "-dash", "odd?dir/x:y", "odd?dir/x_y"};
  for (const std::string& name : names)
    makeFile(root + "/" + name, size++);
}

struct Entry {
  std::uint64_t inode;
  std::uint64_t size;
  bool operator==(const Entry& o) const { return inode == o.inode && size == o.size; }
};

// Every entry below `root` by path: what must come back exactly.
std::map<std::string, Entry> snapshot(const std::string& root) {
  std::map<std::string, Entry> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat st;
    EXPECT_EQ(::lstat(item.path().c_str(), &st), 0);
    out[item.path().string().substr(root.size())] = {
        static_cast<std::uint64_t>(st.st_ino),
        S_ISDIR(st.st_mode) ? 0U : static_cast<std::uint64_t>(st.st_size)};
  }
  return out;
}

// A tree opened for renaming, locked as a run locks it.
class OpenTree {
 public:
  explicit OpenTree(const std::string& root) {
    EXPECT_EQ(tree_.open(root), 0) << root;
    EXPECT_EQ(tree_.lock(), 0) << root;
  }
  const RenameTree& get() const { return tree_; }

 private:
  RenameTree tree_;
};

std::vector<JournalStep> plannedSteps(const std::string& root) {
  const std::vector<DiscFormat> formats{DiscFormat::Joliet, DiscFormat::RockRidge, DiscFormat::Udf};
  const CheckedTree tree = checkTree(root, true, 1, formats);
  const RenamePlan plan = planRenames(tree, MendOptions{formats, false, std::nullopt});
  std::vector<JournalStep> steps;
  RenameTree open;
  EXPECT_EQ(open.open(root), 0);
  EXPECT_EQ(identifySteps(open, plan, steps), "");
  return steps;
}

// What a CheckOutput wrote, read back from its file.
class Captured {
 public:
  Captured() : file_(std::tmpfile()), out_(file_) {}
  ~Captured() { std::fclose(file_); }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  CheckOutput& out() { return out_; }
  std::string text() {
    out_.finish();
    std::rewind(file_);
    std::string s;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
      s.append(buf, n);
    return s;
  }

 private:
  std::FILE* file_;
  CheckOutput out_;
};

struct Said {
  int status = -1;
  std::string out;
  std::string err;
};

Said apply(const std::string& root, const std::vector<JournalStep>& steps,
           const std::string& journal, const ApplyHooks& hooks = {}) {
  const OpenTree tree(root);
  Captured out;
  Captured err;
  Said said;
  said.status = applySteps(tree.get(), root, "tree", steps, journal, out.out(), err.out(), hooks);
  said.out = out.text();
  said.err = err.text();
  return said;
}

Said undoFrom(const std::string& journal) {
  Captured out;
  Captured err;
  Said said;
  said.status = undoJournal(journal, out.out(), err.out());
  said.out = out.text();
  said.err = err.text();
  return said;
}

int undo(const std::string& journal, std::string* said = nullptr) {
  const Said s = undoFrom(journal);
  EXPECT_EQ(s.err, "");
  if (said != nullptr) *said = s.out;
  return s.status;
}

std::string renamedLine(std::size_t done, std::size_t of, const std::string& journal) {
  return "Renamed " + std::to_string(done) + " of " + std::to_string(of) +
         " in tree; journal: " + journal + "\nTo undo: nmguard-check --undo " + journal + "\n";
}

TEST(ApplyRenames, ACompleteRunIsUndoneExactly) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  buildTree(root);
  const std::map<std::string, Entry> before = snapshot(root);
  const std::vector<JournalStep> steps = plannedSteps(root);
  ASSERT_EQ(steps.size(), 7U);
  const std::string journal = dir.root() + "/j";
  const Said applied = apply(root, steps, journal);
  EXPECT_EQ(applied.status, 0);
  EXPECT_EQ(applied.out, renamedLine(7, 7, journal));
  EXPECT_EQ(applied.err, "");
  const std::map<std::string, Entry> after = snapshot(root);
  EXPECT_NE(after, before);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(plannedSteps(root).empty()) << "something is left to mend";
  std::string said;
  EXPECT_EQ(undo(journal, &said), 0);
  EXPECT_EQ(said, "Undone from " + journal + ": 7 renames reversed\n");
  EXPECT_EQ(snapshot(root), before);
  // Once more: nothing is left to reverse, nothing is harmed, and the
  // renames are said to be undone, not never to have happened.
  EXPECT_EQ(undo(journal, &said), 0);
  EXPECT_EQ(said, "Nothing to undo from " + journal + ": its 7 renames were undone already\n");
  EXPECT_EQ(snapshot(root), before);
}

// A crash before or after each rename leaves the journal as the hook's
// stop does (each line is on the disk before the run goes on); the undo
// brings back the start in every case.
TEST(ApplyRenames, ARunStoppedAtAnyPointIsUndoneExactly) {
  TempDir dir;
  const std::string seed = dir.root() + "/seed";
  buildTree(seed);
  const std::size_t count = plannedSteps(seed).size();
  ASSERT_GT(count, 0U);
  for (std::size_t stop = 0; stop < count; ++stop) {
    for (const bool afterRename : {false, true}) {
      const std::string label =
          "step " + std::to_string(stop) + (afterRename ? " after" : " before") + " its rename";
      const std::string root = dir.root() + "/t" + std::to_string(stop) + (afterRename ? "a" : "b");
      buildTree(root);
      const std::map<std::string, Entry> before = snapshot(root);
      ApplyHooks hooks;
      const auto stopHere = [stop](std::size_t step) { return step != stop; };
      (afterRename ? hooks.afterRename : hooks.beforeRename) = stopHere;
      const std::string journal = root + ".journal";
      EXPECT_EQ(apply(root, plannedSteps(root), journal, hooks).status, 2) << label;
      EXPECT_EQ(snapshot(root).size(), before.size()) << label;
      EXPECT_EQ(undo(journal), 0) << label;
      EXPECT_EQ(snapshot(root), before) << label;
    }
  }
}

TEST(ApplyRenames, AProcessKilledByASignalIsUndoneExactly) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  buildTree(root);
  const std::map<std::string, Entry> before = snapshot(root);
  const std::vector<JournalStep> steps = plannedSteps(root);
  const std::string journal = dir.root() + "/j";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ApplyHooks hooks;
    hooks.afterRename = [](std::size_t step) {
      if (step == 3) ::kill(::getpid(), SIGKILL);
      return true;
    };
    apply(root, steps, journal, hooks);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  std::string said;
  EXPECT_EQ(undo(journal, &said), 0);
  EXPECT_EQ(said, "Undone from " + journal + ": 4 renames reversed, 3 had not happened\n");
  EXPECT_EQ(snapshot(root), before);
}

// What another process may do to the tree while a run goes on, just before
// one step's rename, and what the run must then say of that step. The
// step is never carried out elsewhere, every other step runs, and the undo
// reverses those.
TEST(ApplyRenames, AStepWhoseEntryOrDirectoryChangedIsNotCarriedOut) {
  TempDir dir;
  const std::string outside = dir.root() + "/outside";
  const struct {
    const char* label;
    std::function<void(const std::string& root)> meddle;
    std::function<void(const std::string& root)> putBack;
    std::string reason;
  } cases[] = {
      {"a link to a directory outside swapped in for the step's directory",
       [&](const std::string& root) {
         fs::rename(root + "/odd?dir", root + "/real");
         fs::create_directory_symlink(outside, root + "/odd?dir");
       },
       [&](const std::string& root) {
         fs::remove(root + "/odd?dir");
         fs::rename(root + "/real", root + "/odd?dir");
       },
       "its directory is not where it was (moved, removed or replaced by a link)"},
      {"a directory from outside moved in for the step's directory",
       [&](const std::string& root) {
         fs::rename(root + "/odd?dir", root + "/real");
         fs::rename(outside, root + "/odd?dir");
       },
       [&](const std::string& root) {
         fs::rename(root + "/odd?dir", outside);
         fs::rename(root + "/real", root + "/odd?dir");
       },
       "its directory is not the one it was (moved or replaced)"},
      {"the entry replaced by an editor's save",
       [&](const std::string& root) {
         makeFile(root + "/odd?dir/tmp", 500);
         fs::rename(root + "/odd?dir/tmp", root + "/odd?dir/x:y");
       },
       nullptr, "the entry changed since the plan was made (replaced, moved or removed)"},
      {"the entry removed", [&](const std::string& root) { fs::remove(root + "/odd?dir/x:y"); },
       nullptr, "the entry changed since the plan was made (replaced, moved or removed)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string root = dir.root() + "/t" + std::to_string(n++);
    buildTree(root);
    ASSERT_TRUE(fs::create_directory(outside));
    makeFile(outside + "/x:y", 300);
    const std::vector<JournalStep> steps = plannedSteps(root);
    ASSERT_EQ(steps[0].from, "odd?dir/x:y");
    // The change lasts while the step runs, as another process's would.
    ApplyHooks hooks;
    hooks.beforeRename = [&](std::size_t step) {
      if (step == 0) c.meddle(root);
      return true;
    };
    hooks.afterRename = [&](std::size_t step) {
      if (step == 0 && c.putBack) c.putBack(root);
      return true;
    };
    const std::string journal = root + ".journal";
    const Said applied = apply(root, steps, journal, hooks);
    EXPECT_EQ(applied.status, 2);
    EXPECT_EQ(applied.err,
              "nmguard-check: not renamed: 'odd?dir/x:y' -> 'odd?dir/x_y~2': " + c.reason + "\n");
    EXPECT_EQ(applied.out, renamedLine(6, 7, journal));
    EXPECT_TRUE(fs::exists(outside + "/x:y")) << "an entry outside the tree was renamed";
    EXPECT_FALSE(fs::exists(outside + "/x_y")) << "an entry outside the tree was renamed";
    std::string said;
    EXPECT_EQ(undo(journal, &said), 0);
    EXPECT_EQ(said, "Undone from " + journal + ": 6 renames reversed, 1 had not happened\n");
    EXPECT_TRUE(fs::exists(root + "/odd?dir")) << "the directory's name is not given back";
    EXPECT_FALSE(fs::exists(root + "/odd?dir/x_y~2"));
    fs::remove_all(outside);
  }
}

// An entry made at a step's new name after the plan: the step is skipped
// and said, the entry is left alone, every other step runs, and the undo
// reverses the others.
TEST(ApplyRenames, ATargetThatAppearsIsNeverReplaced) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  buildTree(root);
  const std::map<std::string, Entry> before = snapshot(root);
  const std::vector<JournalStep> steps = plannedSteps(root);
  ASSERT_EQ(steps[2].from, "a*b");
  ASSERT_EQ(steps[2].to, "a_b~3");
  ApplyHooks hooks;
  hooks.beforeRename = [&](std::size_t step) {
    if (step == 2) makeFile(root + "/a_b~3", 100);
    return true;
  };
  const std::string journal = dir.root() + "/j";
  const Said applied = apply(root, steps, journal, hooks);
  EXPECT_EQ(applied.status, 2);
  EXPECT_EQ(applied.err,
            "nmguard-check: not renamed: 'a*b' -> a_b~3: an entry of the new name appeared since "
            "the plan was made\n");
  EXPECT_EQ(applied.out, renamedLine(6, 7, journal));
  std::map<std::string, Entry> after = snapshot(root);
  ASSERT_EQ(after.count("/a_b~3"), 1U);
  EXPECT_EQ(after["/a_b~3"].size, 100U);
  EXPECT_EQ(after.count("/a*b"), 1U);
  std::string said;
  EXPECT_EQ(undo(journal, &said), 0);
  EXPECT_EQ(said, "Undone from " + journal + ": 6 renames reversed, 1 had not happened\n");
  std::map<std::string, Entry> restored = snapshot(root);
  restored.erase("/a_b~3");
  EXPECT_EQ(restored, before);
}

// A file made at an old name after the run, on the inode of the file
// renamed from it, is not that file: the undo leaves it alone.
TEST(ApplyRenames, UndoTellsARenamedFileFromANewOneOnItsInode) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  makeFile(root + "/a:b", 1);
  const std::vector<JournalStep> steps = plannedSteps(root);
  ASSERT_EQ(steps.size(), 1U);
  if (steps[0].identity.mark.empty())
    GTEST_SKIP() << "this system keeps no birth time or generation: an inode is all it tells";
  const std::string journal = dir.root() + "/j";
  ASSERT_EQ(apply(root, steps, journal).status, 0);
  // File systems hand a freed inode to the next file, often at once; a few
  // tries find one that does, else the case cannot be made here.
  struct stat renamed;
  ASSERT_EQ(::lstat((root + "/a_b").c_str(), &renamed), 0);
  ASSERT_EQ(::unlink((root + "/a_b").c_str()), 0);
  bool reused = false;
  for (int i = 0; i < 64 && !reused; ++i) {
    const std::string name = root + "/n" + std::to_string(i);
    makeFile(name, 2);
    struct stat st;
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    if (st.st_ino == renamed.st_ino) {
      fs::rename(name, root + "/a_b");
      reused = true;
    }
  }
  if (!reused) GTEST_SKIP() << "the file system gave the freed inode to none of 64 new files";
  const Said undone = undoFrom(journal);
  EXPECT_EQ(undone.status, 2);
  EXPECT_EQ(undone.err,
            "nmguard-check: cannot undo a:b -> a_b: the entry renamed is at neither name "
            "(moved or removed since)\n");
  EXPECT_TRUE(fs::exists(root + "/a_b"));
  EXPECT_FALSE(fs::exists(root + "/a:b"));
}

// A journal removed while the run goes on can no longer undo what follows:
// the run stops, and its status says so.
TEST(ApplyRenames, AJournalRemovedDuringTheRunStopsIt) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  buildTree(root);
  const std::string journal = dir.root() + "/j";
  ApplyHooks hooks;
  hooks.beforeRename = [&](std::size_t step) {
    if (step == 2) ::unlink(journal.c_str());
    return true;
  };
  const Said applied = apply(root, plannedSteps(root), journal, hooks);
  EXPECT_EQ(applied.status, 2);
  EXPECT_EQ(applied.err,
            "nmguard-check: the journal " + journal + " was removed during the run; stopped\n");
  EXPECT_EQ(applied.out, "Renamed 3 of 7 in tree; they cannot be undone without the journal\n");
}

// One run at a time in a tree: a second one, apply or undo, is refused
// before it renames anything.
TEST(ApplyRenames, ASecondRunInTheSameTreeIsRefused) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  buildTree(root);
  const std::string journal = dir.root() + "/j";
  ASSERT_EQ(apply(root, plannedSteps(root), journal).status, 0);
  const std::map<std::string, Entry> applied = snapshot(root);
  const OpenTree running(root);
  RenameTree second;
  ASSERT_EQ(second.open(root), 0);
  EXPECT_EQ(second.lock(), RenameTree::kTreeBusy);
  const Said undone = undoFrom(journal);
  EXPECT_EQ(undone.status, 2);
  EXPECT_EQ(undone.err, "nmguard-check: another nmguard-check is renaming in " + root +
                            " (--apply or --undo); nothing renamed\n");
  EXPECT_EQ(snapshot(root), applied);
}

// A file size limit below what the journal needs stops the run before the
// first rename, whether the plan fits or not; the journal made is taken
// away again, and nothing needs undoing.
TEST(ApplyRenames, AJournalWithoutRoomStopsTheRunBeforeAnyRename) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  for (int i = 0; i < 40; ++i)
    makeFile(root + "/f:" + std::to_string(i), 1);
  const std::map<std::string, Entry> before = snapshot(root);
  const std::vector<JournalStep> steps = plannedSteps(root);
  ASSERT_EQ(steps.size(), 40U);
  // The smaller limit is below the plan, the larger one between the plan
  // and the plan with its marks; both are above what the run says.
  JournalWriter w;
  const std::string plan = w.plan(root, OpenTree(root).get().identity(), steps);
  const rlim_t fits = static_cast<rlim_t>(plan.size()) + 100;
  ASSERT_LT(fits, plan.size() + w.marksAtMost());
  for (const rlim_t limit : {rlim_t{1000}, fits}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    const std::string journal = dir.root() + "/j" + std::to_string(limit);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit small{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &small);
      const Said applied = apply(root, steps, journal);
      const std::string start = "nmguard-check: cannot write the journal " + journal + " (";
      const std::string end = " bytes): File too large; nothing renamed\n";
      const bool saidSo =
          applied.err.rfind(start, 0) == 0 && applied.err.size() > end.size() &&
          applied.err.compare(applied.err.size() - end.size(), end.size(), end) == 0;
      if (applied.status == 2 && applied.out.empty() && saidSo) _exit(0);
      std::fprintf(stderr, "status %d, out '%s', err '%s'\n", applied.status, applied.out.c_str(),
                   applied.err.c_str());
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(snapshot(root), before);
    EXPECT_FALSE(fs::exists(journal)) << "a journal of no use was left";
  }
}

// Undo works from a working directory so deep that the tree's path and an
// entry's path below it together pass the system's path limit: each
// directory is reached from the tree's root.
TEST(ApplyRenames, UndoWorksPastThePathLimit) {
  TempDir dir;
  std::string deep = dir.root();
  const std::string step(200, 'w');
  while (deep.size() < 3600) {
    deep += "/" + step;
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  const std::string root = deep + "/t";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  // Below the tree only a descriptor reaches.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string level(60, 's');
  std::string relative;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
    const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(next, 0);
    ::close(fd);
    fd = next;
    relative += level + "/";
  }
  const int file = ::openat(fd, "x:y", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(file, 0);
  ::close(file);
  ASSERT_GT(root.size() + 1 + relative.size() + 3, static_cast<std::size_t>(PATH_MAX));
  const std::vector<JournalStep> steps = plannedSteps(root);
  ASSERT_EQ(steps.size(), 1U);
  const std::string journal = dir.root() + "/j";
  ASSERT_EQ(apply(root, steps, journal).status, 0);
  struct stat st;
  EXPECT_EQ(::fstatat(fd, "x_y", &st, AT_SYMLINK_NOFOLLOW), 0);
  std::string said;
  EXPECT_EQ(undo(journal, &said), 0);
  EXPECT_EQ(said, "Undone from " + journal + ": 1 rename reversed\n");
  EXPECT_EQ(::fstatat(fd, "x:y", &st, AT_SYMLINK_NOFOLLOW), 0);
  ::close(fd);
}

// A journal written by hand, checksums and all, that asks the undo to move
// entries between directories outside the tree: refused whole, nothing
// moved.
TEST(ApplyRenames, UndoRefusesAJournalThatLeavesTheTree) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir.root() + "/outside").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir.root() + "/outside2").c_str(), 0755), 0);
  makeFile(dir.root() + "/outside/victim", 3);
  RenameTree tree;
  ASSERT_EQ(tree.open(root), 0);
  TreeDirectory top;
  ASSERT_EQ(tree.openDirectory("", top), 0);
  JournalStep step;
  step.from = "../outside2/moved";
  step.to = "../outside/victim";
  step.parent = top.identity();
  JournalWriter w;
  std::string text = w.plan(root, tree.identity(), {step});
  text += w.begun(0);
  text += w.done(0, step.identity);
  const std::string journal = dir.root() + "/crafted";
  std::ofstream(journal, std::ios::binary) << text;
  const Said undone = undoFrom(journal);
  EXPECT_EQ(undone.status, 2);
  EXPECT_EQ(undone.err, "nmguard-check: cannot undo from " + journal +
                            ": line 3 asks for a rename that is not one name to another in one "
                            "directory of the tree; nothing renamed\n");
  EXPECT_TRUE(fs::exists(dir.root() + "/outside/victim"));
  EXPECT_FALSE(fs::exists(dir.root() + "/outside2/moved"));
}

// Needs root to mount: skipped with the reason otherwise.
class AsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  }
  static bool sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
};

// A journal on a file system too small for it: the run stops before the
// first rename, with nothing to undo.
TEST_F(AsRoot, AJournalOnAFullDiskStopsTheRunBeforeAnyRename) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  const std::string small = dir.root() + "/small";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
  for (int i = 0; i < 1000; ++i)
    makeFile(root + "/f:" + std::to_string(i), 0);
  if (!sh("mount -t tmpfs -o size=64k tmpfs '" + small + "'"))
    GTEST_SKIP() << "this machine lets no tmpfs be mounted";
  const std::map<std::string, Entry> before = snapshot(root);
  const std::string journal = small + "/j";
  const Said applied = apply(root, plannedSteps(root), journal);
  EXPECT_EQ(applied.status, 2);
  EXPECT_NE(applied.err.find("No space left on device; nothing renamed\n"), std::string::npos)
      << applied.err;
  EXPECT_EQ(applied.out, "");
  EXPECT_EQ(snapshot(root), before);
  EXPECT_FALSE(fs::exists(journal));
  sh("umount '" + small + "'");
}

// A second mount of the tree is the tree: a journal there is refused.
TEST_F(AsRoot, AJournalOnASecondMountOfTheTreeIsRefused) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  const std::string bound = dir.root() + "/bound";
  buildTree(root);
  ASSERT_EQ(::mkdir(bound.c_str(), 0755), 0);
  if (!sh("mount --bind '" + root + "' '" + bound + "'"))
    GTEST_SKIP() << "this machine lets no directory be bound elsewhere";
  const std::map<std::string, Entry> before = snapshot(root);
  const std::string journal = bound + "/odd?dir/j";
  const Said applied = apply(root, plannedSteps(root), journal);
  EXPECT_EQ(applied.status, 2);
  EXPECT_EQ(applied.err, "nmguard-check: the journal '" + journal +
                             "' would be inside the tree it records; give --journal FILE "
                             "outside it; nothing renamed\n");
  EXPECT_EQ(snapshot(root), before);
  sh("umount '" + bound + "'");
}

// The same disk mounted again on another device keeps its entries'
// identities: the undo finds them. Needs root, loop devices and mkfs.ext4;
// skipped with the reason otherwise.
TEST_F(AsRoot, UndoFindsTheEntriesAfterTheDiskIsMountedAgainElsewhere) {
  TempDir dir;
  const std::string image = dir.root() + "/disk.img";
  const std::string mnt = dir.root() + "/mnt";
  const std::string spare = dir.root() + "/spare.img";
  ASSERT_TRUE(fs::create_directory(mnt));
  if (!sh("truncate -s 8M '" + image + "' && mkfs.ext4 -q -F '" + image + "'"))
    GTEST_SKIP() << "no mkfs.ext4 to make a disk image";
  if (!sh("mount -o loop '" + image + "' '" + mnt + "'"))
    GTEST_SKIP() << "this machine lets no loop device be mounted";
  const std::string root = mnt + "/tree";
  buildTree(root);
  const std::map<std::string, Entry> before = snapshot(root);
  struct stat first;
  ASSERT_EQ(::stat(root.c_str(), &first), 0);
  const std::string journal = dir.root() + "/j";
  ASSERT_EQ(apply(root, plannedSteps(root), journal).status, 0);
  ASSERT_TRUE(sh("umount '" + mnt + "'"));
  // A spare image takes the next free loop device, so the disk comes back
  // on another one, with another device number.
  ASSERT_TRUE(sh("truncate -s 1M '" + spare + "'"));
  std::string device;
  if (FILE* p = ::popen(("losetup -f --show '" + spare + "'").c_str(), "r")) {
    char line[256] = "";
    if (std::fgets(line, sizeof line, p) != nullptr) device = line;
    ::pclose(p);
  }
  while (!device.empty() && device.back() == '\n')
    device.pop_back();
  ASSERT_TRUE(sh("mount -o loop '" + image + "' '" + mnt + "'"));
  struct stat second;
  ASSERT_EQ(::stat(root.c_str(), &second), 0);
  std::string said;
  const int status = undo(journal, &said);
  EXPECT_NE(first.st_dev, second.st_dev) << "the disk came back on the same device";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "Undone from " + journal + ": 7 renames reversed\n");
  EXPECT_EQ(snapshot(root), before);
  sh("umount '" + mnt + "'");
  if (!device.empty()) sh("losetup -d '" + device + "'");
}

}  // namespace
}  // namespace nmguard
