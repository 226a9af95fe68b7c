// Carrying out a rename plan and undoing it, on trees made at run time:
// a run stopped at every point a crash can come, and one killed by a
// signal, are each undone to the tree they started from, by name, identity
// and size; a target that appears meanwhile is skipped, never replaced.
#include "check/apply.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "check/fix.h"
#include "check/tree_check.h"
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

std::vector<JournalStep> plannedSteps(const std::string& root) {
  const std::vector<DiscFormat> formats{DiscFormat::Joliet, DiscFormat::RockRidge, DiscFormat::Udf};
  const CheckedTree tree = checkTree(root, true, 1, formats, false);
  const RenamePlan plan = planRenames(tree, MendOptions{formats, false});
  std::vector<JournalStep> steps;
  EXPECT_EQ(identifySteps(root, plan, steps), "");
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

int undo(const std::string& journal, std::string* said = nullptr) {
  Captured out;
  Captured err;
  const int status = undoJournal(journal, out.out(), err.out());
  EXPECT_EQ(err.text(), "");
  if (said != nullptr) *said = out.text();
  return status;
}

TEST(ApplyRenames, ACompleteRunIsUndoneExactly) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  buildTree(root);
  const std::map<std::string, Entry> before = snapshot(root);
  const std::vector<JournalStep> steps = plannedSteps(root);
  ASSERT_EQ(steps.size(), 7U);
  Captured out;
  Captured err;
  const std::string journal = dir.root() + "/j";
  EXPECT_EQ(applySteps(root, "tree", steps, journal, out.out(), err.out()), 0);
  EXPECT_EQ(out.text(), "Renamed 7 of 7 in tree; journal: " + journal +
                            "\nTo undo: nmguard-check --undo " + journal + "\n");
  EXPECT_EQ(err.text(), "");
  const std::map<std::string, Entry> after = snapshot(root);
  EXPECT_NE(after, before);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(plannedSteps(root).empty()) << "something is left to mend";
  std::string said;
  EXPECT_EQ(undo(journal, &said), 0);
  EXPECT_EQ(said, "Undone from " + journal + ": 7 renames reversed\n");
  EXPECT_EQ(snapshot(root), before);
  // Once more: nothing is left to reverse, and nothing is harmed.
  EXPECT_EQ(undo(journal, &said), 0);
  EXPECT_EQ(said, "Undone from " + journal + ": 0 renames reversed, 7 had not happened\n");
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
      Captured out;
      Captured err;
      const std::string journal = root + ".journal";
      EXPECT_EQ(applySteps(root, root, plannedSteps(root), journal, out.out(), err.out(), hooks), 2)
          << label;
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
    CheckOutput out(stdout);
    CheckOutput err(stderr);
    ApplyHooks hooks;
    hooks.afterRename = [](std::size_t step) {
      if (step == 3) ::kill(::getpid(), SIGKILL);
      return true;
    };
    applySteps(root, root, steps, journal, out, err, hooks);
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
  Captured out;
  Captured err;
  const std::string journal = dir.root() + "/j";
  EXPECT_EQ(applySteps(root, "tree", steps, journal, out.out(), err.out(), hooks), 2);
  EXPECT_EQ(err.text(),
            "nmguard-check: not renamed: 'a*b' -> a_b~3: an entry of the new name appeared since "
            "the plan was made\n");
  EXPECT_EQ(out.text(), "Renamed 6 of 7 in tree; journal: " + journal +
                            "\nTo undo: nmguard-check --undo " + journal + "\n");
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

}  // namespace
}  // namespace nmguard
