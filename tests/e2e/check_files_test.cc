// End-to-end tests of the files nmguard-check opens by name (the exclusion
// files of --exclude-from): fixtures made at run time, the built program run
// on them. With --windows the program is the Windows one under Wine, paths
// given as Z:\...; there a name outside the ANSI code page reaches the
// system only as UTF-16, which these cases hold it to.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using e2e::RunResult;
using e2e::TempTree;

std::string gProgram;
bool gWindows = false;

// Returns `path`, written for POSIX, as the program under test takes and
// writes it: unchanged, or under --windows with each '/' a backslash and an
// absolute path on drive Z:, which Wine maps to "/".
std::string hostPath(const std::string& path) {
  if (!gWindows) return path;
  std::string out = path.empty() || path[0] != '/' ? "" : "Z:";
  for (const char c : path)
    out.push_back(c == '/' ? '\\' : c);
  return out;
}

RunResult run(const std::vector<std::string>& args) {
  return e2e::runProgram(gProgram, args);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
  f.close();
  ASSERT_TRUE(f) << "cannot write " << path;
}

// The start of the report of a tree checked against ISO 9660 level 1 alone,
// whose findings are all names renamed; `excludes` are the exclusion
// options of the command it names.
std::string reportHead(const std::string& tree, int directories, int files, int renamed,
                       const std::string& excludes = "") {
  const std::string verdict =
      renamed == 0
          ? "Verdict: nothing to fix: xorriso builds the image, it fits cd74, every name is kept\n"
          : "Verdict: xorriso builds the image, it fits cd74; entries change in iso9660-1\n"
            "Next: add --fix for the renames that keep every name (--apply carries them out)\n"
            "  iso9660-1 (what a reader of ISO 9660 alone shows): " +
                std::to_string(renamed) + " renamed\n";
  return "Tree: " + e2e::checkShown(tree) + "\n" + verdict +
         "\nDirectories: " + std::to_string(directories) + "  Files: " + std::to_string(files) +
         "  Bytes: 0 (0.0 MB)\n" +
         e2e::checkImageLines(
             "xorriso -as mkisofs -input-charset utf-8 -iso-level 1 --norock" + excludes, tree) +
         e2e::consequenceTable(e2e::consequenceRow("iso9660-1", 0, 0, renamed, 0, 0));
}

// A tree whose only findings at ISO level 1 are what the exclusion file
// leaves out: a file and a directory with a file, each with a character
// the level replaces.
void buildTree(const TempTree& tree) {
  tree.file("README.TXT");
  tree.file("JUNK-1.TMP");
  tree.dir("SKIP-IT");
  tree.file("SKIP-IT/X-Y");
}

TEST(CheckExcludeFile, ReadWhateverItsName) {
  TempTree tree;
  buildTree(tree);
  const std::string top = hostPath(tree.root());
  // Without the file the tree has its findings, so a file that was not read
  // cannot pass for one that was.
  const RunResult plain = run({"--format=iso9660-1", "--media=cd74", top});
  EXPECT_EQ(plain.out.rfind(reportHead(top, 2, 3, 3), 0), 0U) << plain.out;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.status, 1);

  const struct {
    const char* label;
    const char* directory;  // empty: the file directly in the fixture
    const char* name;
  } cases[] = {
      {"ASCII", "", "exclusions.txt"},
      {"umlaut, in the Western code pages", "", "ausschl\xC3\xBCsse.txt"},
      {"Greek, outside the Western code pages", "",
       "\xCE\xB5\xCE\xBE\xCE\xB1\xCE\xB9\xCF\x81\xCE\xAD\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82.txt"},
      {"outside every ANSI code page, with a surrogate pair", "",
       "\xCE\xA9\xC5\x99\xE2\x82\xAC\xF0\x9F\x98\x80.txt"},
      {"in a directory named outside every ANSI code page", "\xCE\xA9\xC5\x99\xE2\x82\xAC",
       "exclusions.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree files;
    std::string rel = c.name;
    if (*c.directory != '\0') {
      files.dir(c.directory);
      rel = std::string(c.directory) + "/" + c.name;
    }
    writeFile(files.path(rel), "*.TMP\r\nSKIP-IT\n");
    const RunResult got = run(
        {"--format=iso9660-1", "--media=cd74", "--exclude-from", hostPath(files.path(rel)), top});
    EXPECT_EQ(got.out.rfind(reportHead(top, 1, 1, 0, " -m '*.TMP' -m SKIP-IT"), 0), 0U) << got.out;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
  }
}

// A name that is not there is still a usage error naming the file as given,
// also when the name is outside the ANSI code page.
TEST(CheckExcludeFile, MissingFileNamedOutsideTheAnsiCodePageIsAUsageError) {
  TempTree tree;
  const std::string missing = hostPath(tree.path("\xCE\xA9\xC5\x99\xE2\x82\xAC.txt"));
  const RunResult got = run({"--exclude-from", missing, hostPath(tree.root())});
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err.rfind("nmguard-check: cannot read exclude file '" + missing + "': ", 0), 0U)
      << got.err;
  EXPECT_EQ(got.status, 64);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--program=", 10) == 0) {
      gProgram = argv[i] + 10;
    } else if (std::strcmp(argv[i], "--windows") == 0) {
      gWindows = true;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (gProgram.empty()) {
    std::fprintf(stderr, "usage: %s --program=PATH [--windows]\n", argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
