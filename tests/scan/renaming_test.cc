// The renaming layer on trees made at run time: a rename never replaces an
// entry and renames only the entry it is given, directories are reached
// from the root without following a link, and the record file's room is
// taken before anything is written. The form every POSIX system has is
// tried on its own as well, as a file system without Linux's no-replace
// rename gets it.
#include "scan/renaming.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scan/renaming_posix.h"
#include "temp_dir.h"

namespace nmguard {
namespace {

namespace fs = std::filesystem;

class TempDir : public testing_support::TempDir {
 public:
  TempDir() : testing_support::TempDir("nmguard-renaming") {}
};

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Renaming, ARenameNeverReplacesAndRenamesOnlyTheEntryGiven) {
  TempDir dir;
  const std::string root = dir.root();
  write(root + "/a", "a");
  write(root + "/b", "b");
  fs::create_directory(root + "/d");
  fs::create_directory(root + "/empty");
  RenameTree tree;
  ASSERT_EQ(tree.open(root), 0);
  TreeDirectory top;
  ASSERT_EQ(tree.openDirectory("", top), 0);
  EntryIdentity a;
  EntryIdentity d;
  ASSERT_EQ(top.identify("a", a), 0);
  ASSERT_EQ(top.identify("d", d), 0);
  const struct {
    const char* from;
    const char* to;
    const EntryIdentity& expected;
    RenameResult result;
  } cases[] = {
      {"a", "b", a, RenameResult::TargetExists}, {"d", "empty", d, RenameResult::TargetExists},
      {"b", "c", a, RenameResult::Changed},      {"gone", "c", a, RenameResult::Changed},
      {"a", "x/y", a, RenameResult::Failed},     {"a", "..", a, RenameResult::Failed},
      {"a", "c", a, RenameResult::Renamed},      {"d", "e", d, RenameResult::Renamed},
  };
  for (const auto& c : cases) {
    const RenameOutcome o = top.rename(c.from, c.to, c.expected);
    EXPECT_EQ(o.result, c.result) << c.from << " -> " << c.to;
    EXPECT_FALSE(o.fellBack) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(read(root + "/b"), "b");
  EXPECT_EQ(read(root + "/c"), "a");
  EXPECT_TRUE(fs::is_directory(root + "/empty"));
  EXPECT_TRUE(fs::is_directory(root + "/e"));
  EntryIdentity renamed;
  ASSERT_EQ(top.identify("c", renamed), 0);
  EXPECT_TRUE(sameEntry(a, renamed)) << "a rename changed the identity";
}

// Each of these forms of the rename, also the portable one that other
// systems and file systems without Linux's flag get, refuses every kind of
// entry at the new name and keeps the entry at the old one.
TEST(Renaming, ThePortableRenameNeverReplacesEither) {
  TempDir dir;
  const std::string root = dir.root();
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  write(root + "/file", "f");
  fs::create_directory(root + "/dir");
  write(root + "/taken-file", "t");
  fs::create_directory(root + "/taken-empty-dir");
  ASSERT_EQ(::mkfifo((root + "/taken-fifo").c_str(), 0600), 0);
  for (const char* from : {"file", "dir"}) {
    for (const char* to : {"taken-file", "taken-empty-dir", "taken-fifo"}) {
      int error = 0;
      EXPECT_EQ(portableRenameAt(fd, from, to, error), RenameResult::TargetExists)
          << from << " -> " << to;
    }
  }
  EXPECT_EQ(read(root + "/taken-file"), "t");
  EXPECT_TRUE(fs::is_directory(root + "/taken-empty-dir"));
  EXPECT_TRUE(fs::is_fifo(root + "/taken-fifo"));
  int error = 0;
  EXPECT_EQ(portableRenameAt(fd, "file", "file2", error), RenameResult::Renamed);
  EXPECT_EQ(portableRenameAt(fd, "dir", "dir2", error), RenameResult::Renamed);
  EXPECT_EQ(read(root + "/file2"), "f");
  EXPECT_TRUE(fs::is_directory(root + "/dir2"));
  // A rename that fails leaves no claim behind.
  EXPECT_EQ(portableRenameAt(fd, "missing", "claim", error), RenameResult::Failed);
  EXPECT_FALSE(fs::exists(root + "/claim"));
  ::close(fd);
}

TEST(Renaming, DirectoriesAreReachedWithoutFollowingALink) {
  TempDir dir;
  const std::string root = dir.root() + "/tree";
  fs::create_directories(root + "/a/b");
  fs::create_directory(dir.root() + "/outside");
  fs::create_directory_symlink(dir.root() + "/outside", root + "/link");
  fs::create_directory_symlink("a", root + "/a-link");
  RenameTree tree;
  ASSERT_EQ(tree.open(root), 0);
  const struct {
    const char* path;
    int error;
  } cases[] = {
      {"a", 0},          {"a/b", 0},          {"", 0},        {"link", ELOOP},
      {"a-link", ELOOP}, {"a-link/b", ELOOP}, {"..", EINVAL}, {"a/../..", EINVAL},
      {"a//b", EINVAL},  {"missing", ENOENT},
  };
  for (const auto& c : cases) {
    TreeDirectory d;
    const int e = tree.openDirectory(c.path, d);
    // O_NOFOLLOW with O_DIRECTORY gives ELOOP on Linux and ENOTDIR on some
    // other systems.
    if (c.error == ELOOP) {
      EXPECT_TRUE(e == ELOOP || e == ENOTDIR) << c.path << ": " << e;
    } else {
      EXPECT_EQ(e, c.error) << c.path;
    }
  }
  // The journal's place is judged by what the directory is, whatever path
  // leads to it.
  fs::create_directory_symlink(root + "/a", dir.root() + "/to-a");
  const struct {
    std::string path;
    bool inside;
  } places[] = {
      {root, true},
      {root + "/a/b", true},
      {dir.root() + "/to-a", true},
      {dir.root() + "/outside", false},
      {dir.root(), false},
  };
  for (const auto& p : places) {
    bool inside = !p.inside;
    EXPECT_EQ(tree.holdsDirectory(p.path, inside), 0) << p.path;
    EXPECT_EQ(inside, p.inside) << p.path;
  }
}

TEST(Renaming, TheRecordFileTakesItsRoomFirstAndKeepsWhatWasWritten) {
  TempDir dir;
  const std::string path = dir.root() + "/record";
  {
    RecordFile f;
    ASSERT_EQ(f.create(path), 0);
    EXPECT_EQ(f.create(path), EEXIST) << "a record file replaced a file";
    ASSERT_EQ(f.reserve(1000), 0);
    EXPECT_EQ(fs::file_size(path), 1000U);
    ASSERT_EQ(f.append("one\n"), 0);
    ASSERT_EQ(f.append("two\n"), 0);
    EXPECT_EQ(read(path), "one\ntwo\n" + std::string(992, '\0'));
    EXPECT_TRUE(f.stillNamed());
    ASSERT_EQ(f.trim(), 0);
    EXPECT_EQ(read(path), "one\ntwo\n");
    fs::remove(path);
    EXPECT_FALSE(f.stillNamed());
  }
}

}  // namespace
}  // namespace nmguard
