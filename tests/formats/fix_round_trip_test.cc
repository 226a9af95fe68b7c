// A rename run against the writer: a messy tree mended with --fix --apply
// is one that xorriso records, in Joliet and in Rock Ridge, with every
// name as it is on the disk; --undo then gives back the start, byte for
// byte, on the same files. Skipped without xorriso.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "writer_tools.h"

namespace {

namespace fs = std::filesystem;

// Each entry below `root` ('/'-joined, a directory with a '/') with its
// inode and size (0 for a directory).
std::map<std::string, std::pair<ino_t, off_t>> entriesBelow(const std::string& root) {
  std::map<std::string, std::pair<ino_t, off_t>> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    EXPECT_EQ(lstat(item.path().c_str(), &st), 0);
    std::string rel = item.path().string().substr(root.size() + 1);
    if (S_ISDIR(st.st_mode)) rel += '/';
    out[rel] = {st.st_ino, S_ISDIR(st.st_mode) ? 0 : st.st_size};
  }
  return out;
}

std::vector<std::string> namesOf(const std::map<std::string, std::pair<ino_t, off_t>>& entries) {
  std::vector<std::string> names;
  for (const auto& [name, identity] : entries)
    names.push_back(name);
  return names;
}

TEST(FixRoundTrip, XorrisoRecordsEveryMendedNameAsItIs) {
  const std::string xorriso = writertest::findInPath("xorriso");
  if (xorriso.empty()) GTEST_SKIP() << "xorriso is not installed";
  e2e::TempTree work;
  // Every kind of name the default formats change: characters Joliet
  // replaces, names that clash once replaced or cut, one that already looks
  // numbered, a name too long in a deep directory (its path, once the name
  // is cut, still within xorriso's Joliet limit), a newline, a byte that
  // is not UTF-8, a leading dash; and case twins, which they keep. The
  // formats are those xorriso writes here, so that the plan is made for
  // xorriso's rules.
  work.dir("tree");
  std::string deep = "tree";
  for (int level = 1; level <= 5; ++level)
    work.dir(deep += "/level" + std::to_string(level) + "?");
  std::int64_t size = 1;
  for (const std::string& name : std::vector<std::string>{
           "a*b", "a?b", "a_b", "a_b~2", std::string(70, 'L') + ".txt",
           std::string(70, 'L') + "x.txt", "new\nline", "bad\xFF.txt", "-dash", "Index.html",
           "index.html", "semi;colon", deep.substr(5) + "/" + std::string(80, 'z')})
    work.file("tree/" + name, size++);
  const std::string root = work.path("tree");
  const auto before = entriesBelow(root);
  const std::string journal = work.path("journal");
  const std::string& check = writertest::checkProgram();
  const e2e::RunResult applied = e2e::runProgram(
      check, {"--fix", "--format=joliet,rockridge", "--apply", "--journal", journal, root});
  ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
  const e2e::RunResult again = e2e::runProgram(check, {"--fix", "--format=joliet,rockridge", root});
  EXPECT_EQ(again.out, "Rename plan for " + e2e::checkShown(root) + " (0 renames):\n");
  EXPECT_EQ(again.status, 0);
  const auto after = entriesBelow(root);
  EXPECT_NE(namesOf(after), namesOf(before));

  const std::string image = work.path("mended.iso");
  const e2e::RunResult built = e2e::runProgram(
      xorriso, {"-as", "mkisofs", "-input-charset", "utf-8", "-J", "-R", "-o", image, root});
  ASSERT_EQ(built.status, 0) << built.err;
  // Without Rock Ridge xorriso reads the Joliet tree; without Joliet, Rock
  // Ridge.
  for (const char* tree : {"norock", "nojoliet"}) {
    const std::string out = work.path(std::string("read-") + tree);
    const e2e::RunResult read = e2e::runProgram(
        xorriso, {"-osirrox", "on", "-read_fs", tree, "-indev", image, "-extract", "/", out});
    ASSERT_EQ(read.status, 0) << read.err;
    std::vector<std::string> recorded = namesOf(entriesBelow(out));
    EXPECT_EQ(recorded, namesOf(after)) << tree;
  }

  const e2e::RunResult undone = e2e::runProgram(check, {"--undo", journal});
  EXPECT_EQ(undone.err, "");
  EXPECT_EQ(undone.status, 0);
  EXPECT_EQ(entriesBelow(root), before);
}

}  // namespace
