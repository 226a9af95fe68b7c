// End-to-end tests of nmguard-check: fixture trees made at run time, the
// built program run on them, its standard output, standard error and exit
// status compared exactly. With --windows the program is the Windows one
// under Wine: paths go in and come out as Z:\..., the cases that rest on
// what only POSIX has are skipped, and the Windows-only cases run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

extern char** environ;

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

// Returns the separator of the program's system.
std::string separator() {
  return gWindows ? "\\" : "/";
}

// Returns `s` as a JSON string holds it, for paths without quotes or
// control characters.
std::string jsonPath(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Returns the system's reason of the one "cannot read directory" line for
// `shown` that is all of `err`; fails the test and returns "" when `err` is
// anything else.
std::string unreadReason(const std::string& err, const std::string& shown) {
  const std::string head = "nmguard-check: cannot read directory '" + shown + "': ";
  if (err.rfind(head, 0) != 0 || err.size() < head.size() + 2 || err.back() != '\n' ||
      err.find('\n') != err.size() - 1) {
    ADD_FAILURE() << "not one unread-directory line for '" << shown << "': " << err;
    return "";
  }
  return err.substr(head.size(), err.size() - head.size() - 1);
}

// Checks the system's reason for a directory that is not there: POSIX's
// words, or the system's message of a Windows error code as one line without
// its closing full stop (Wine's wording differs from Windows').
void expectNotFoundReason(const std::string& reason) {
  if (!gWindows) {
    EXPECT_EQ(reason, "No such file or directory");
    return;
  }
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
  EXPECT_NE(reason.back(), '.') << reason;
  EXPECT_NE(reason.rfind("error ", 0), 0U) << "no message for the code: " << reason;
}

RunResult run(const std::vector<std::string>& args, const e2e::RunOptions& options = {}) {
  return e2e::runProgram(gProgram, args, options);
}

void expectRun(const RunResult& got, const std::string& out, const std::string& err, int status) {
  EXPECT_EQ(got.out, out);
  EXPECT_EQ(got.err, err);
  EXPECT_EQ(got.status, status);
}

using e2e::consequenceRow;
using e2e::consequenceTable;

std::string shown(const std::string& path) {
  return e2e::checkShown(path);
}

// The media table of a tree for the rows given.
std::string mediaTable(const std::string& rows) {
  return "\nMedium   Capacity     (size)      Needed     (size)      Fill       Left     (size)\n" +
         rows;
}

using e2e::checkImageLines;
using e2e::kCheckImageNote;

// The cd74 row of a tree whose image is 183 sectors, the smallest there is.
const std::string kCd74Smallest =
    "cd74       333000   682.0 MB         183     0.4 MB     0.05%     332817   681.6 MB\n";

TEST(CheckRun, CleanTreeExitsZeroWithTheTables) {
  TempTree tree;
  tree.file("README.TXT");
  tree.dir("DATA");
  tree.file("DATA/A.BIN", 3000);  // two sectors
  // Every format selected: genisoimage's UDF image at level 3 with Joliet's
  // long names and Rock Ridge. Its -print-size for this tree is 431; the
  // UDF count keeps a margin of 2 sectors.
  const std::string root = hostPath(tree.root());
  std::string rows;
  for (const char* format :
       {"iso9660-1", "iso9660-2", "iso9660-3", "joliet", "joliet-long", "rockridge", "udf"})
    rows += consequenceRow(format, 0, 0, 0, 0, 0);
  const std::string expected =
      "Tree: " + shown(root) +
      "\n"
      "Verdict: nothing to fix: genisoimage builds the image, it fits cd74, every name is kept\n"
      "\n"
      "Directories: 2  Files: 2  Bytes: 3000 (0.0 MB)\n" +
      checkImageLines("genisoimage -input-charset utf-8 -iso-level 3 -J -joliet-long -R -udf",
                      root) +
      consequenceTable(rows) +
      mediaTable(
          "cd74       333000   682.0 MB         433     0.9 MB     0.13%     332567   681.1 MB\n"
          "cd80       360000   737.3 MB         433     0.9 MB     0.12%     359567   736.4 MB\n"
          "dvd5      2295104    4.70 GB         433     0.9 MB     0.02%    2294671    4.70 GB\n"
          "dvd9      4173824    8.55 GB         433     0.9 MB     0.01%    4173391    8.55 GB\n"
          "bd25     12219392   25.03 GB         433     0.9 MB     0.00%   12218959   25.02 GB\n"
          "bd50     24438784   50.05 GB         433     0.9 MB     0.00%   24438351   50.05 GB\n") +
      kCheckImageNote;
  expectRun(run({root}), expected, "", 0);
  // One trailing separator is not part of the name shown.
  expectRun(run({root + separator()}), expected, "", 0);
}

// A tree with a finding in several formats, and a clash.
void buildMixedTree(const TempTree& tree) {
  tree.file("README.TXT");
  tree.file("Readme.txt");
  tree.file("what?.txt");
  tree.dir("sub");
  tree.file("sub/x");
}

TEST(CheckRun, FindingsSayWhatTheWriterDoesEachEntryOnceSortedByPath) {
  if (gWindows)
    GTEST_SKIP() << "Windows holds neither two names that differ in case alone nor '?' in a "
                    "name; Windows: WindowsCheck.TreeNamedOutsideTheAnsiCodePage";
  TempTree tree;
  buildMixedTree(tree);
  const std::string head =
      "Tree: " + tree.root() +
      "\n"
      "Verdict: xorriso builds the image, it fits cd74; entries change in joliet; Windows cannot "
      "open 1 entry\n"
      "Next: add --fix for the renames that keep every name (--apply carries them out)\n"
      "  rockridge (what Linux and macOS show): every name as it is\n"
      "  joliet (what Windows shows): 1 renamed, 1 reader, 1 Windows cannot open\n"
      "  iso9660-1 (what a reader of ISO 9660 alone shows): 2 clash, 1 renamed, 2 upper-cased\n"
      "\n"
      "Directories: 2  Files: 4  Bytes: 0 (0.0 MB)\n" +
      checkImageLines("xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -J -R", tree.root()) +
      consequenceTable(consequenceRow("iso9660-1", 0, 2, 1, 2, 0) +
                       consequenceRow("joliet", 0, 0, 1, 0, 2) +
                       consequenceRow("rockridge", 0, 0, 0, 0, 0)) +
      // xorriso's -print-size for this tree is 183 too.
      mediaTable(kCd74Smallest) + kCheckImageNote;
  // Names only upper-cased (sub/, sub/x) are counted, not listed; the
  // ISO 9660 clash is the writer's to number, the Joliet twins are both
  // recorded and trouble Windows alone: the pair is one line.
  const std::string twins =
      "  README.TXT: clash in iso9660-1: becomes README.TXT with a number added (clashes with "
      "Readme.txt)\n"
      "  Readme.txt: clash in iso9660-1: becomes README.TXT with a number added (clashes with "
      "README.TXT)\n"
      "  ./: 2 names differ in letter case alone from another in joliet: Windows opens one of "
      "each, such as README.TXT, Readme.txt\n";
  const std::string what =
      "  'what?.txt'\n"
      "    renamed in iso9660-1: becomes WHAT_.TXT (replaces '?')\n"
      "    renamed in joliet: becomes what_.txt (replaces '?')\n";
  // Options after the directory, a list in any order and repeated: the
  // output keeps the table order.
  expectRun(
      run({tree.root(), "--format", "rockridge,joliet", "--format=iso9660-1", "--media", "cd74"}),
      head + "\nFindings to decide on:\n" + twins + what, "", 1);
  // --all lists the names only upper-cased too, and every line with its
  // path.
  expectRun(run({"--all", "--format=iso9660-1,joliet,rockridge", "--media=cd74", tree.root()}),
            head +
                "\nFindings:\n"
                "  README.TXT: clash in iso9660-1: becomes README.TXT with a number added "
                "(clashes with Readme.txt)\n"
                "  README.TXT: reader in joliet: recorded beside Readme.txt, which differs in "
                "letter case alone: Windows opens one of them\n"
                "  Readme.txt: clash in iso9660-1: becomes README.TXT with a number added "
                "(clashes with README.TXT)\n"
                "  Readme.txt: reader in joliet: recorded beside README.TXT, which differs in "
                "letter case alone: Windows opens one of them\n"
                "  sub/: mapped in iso9660-1: becomes SUB (upper-cased)\n"
                "  sub/x: mapped in iso9660-1: becomes X. (upper-cased)\n"
                "  'what?.txt': renamed in iso9660-1: becomes WHAT_.TXT (replaces '?')\n"
                "  'what?.txt': renamed in joliet: becomes what_.txt (replaces '?')\n",
            "", 1);
}

TEST(CheckRun, LimitsAreGivenWithTheirFigures) {
  TempTree tree;
  std::string path;
  for (int level = 1; level <= 9; ++level) {
    path += (path.empty() ? "" : "/") + std::string("D") + std::to_string(level);
    tree.dir(path);
  }
  tree.file("ABCDEFGHI.TXTX");
  tree.file(std::string(65, 'B'));
  tree.file("BIG", std::int64_t{1} << 32);  // sparse: one byte past the 32-bit extent
  const std::string b65(65, 'B');
  const RunResult got = run({"--format=iso9660-1,joliet", "--media=bd50", hostPath(tree.root())});
  const std::size_t at = got.out.find("\nFindings to decide on:");
  ASSERT_NE(at, std::string::npos) << got.out;
  // Without level 3 among the formats, Joliet shares the 32-bit extents.
  // xorriso records the deep directories where they are.
  EXPECT_EQ(got.out.substr(at),
            "\nFindings to decide on:\n"
            "  ABCDEFGHI.TXTX: renamed in iso9660-1: becomes ABCDEFGH.TXT (base name too long: 9 "
            "characters, limit 8; extension too long: 4 characters, limit 3)\n"
            "  " +
                b65 +
                "\n"
                "    renamed in iso9660-1: becomes BBBBBBBB. (base name too long: 65 characters, "
                "limit 8)\n"
                "    renamed in joliet: becomes " +
                std::string(64, 'B') +
                " (name too long: 65 UTF-16 units, limit 64)\n"
                "  BIG: lost in iso9660-1, joliet: file too large: 4294967296 bytes, limit "
                "4294967295; the writer refuses the image\n"
                "  D1/D2/D3/D4/D5/D6/D7/D8/: reader in iso9660-1: too deep: level 9, limit 8 (by "
                "the standard); recorded as it is by xorriso\n"
                "  D1/D2/D3/D4/D5/D6/D7/D8/D9/: reader in iso9660-1: too deep: level 10, limit 8 "
                "(by the standard); recorded as it is by xorriso\n");
  EXPECT_EQ(got.status, 1);
  // With it, the image is built at level 3 and Joliet holds the file.
  const RunResult level3 =
      run({"--format=iso9660-3,joliet", "--media=bd50", hostPath(tree.root())});
  EXPECT_EQ(level3.out.find("BIG:"), std::string::npos) << level3.out;
}

// At levels 2 and 3 xorriso cuts a directory name of 31 characters to 30,
// one short of the standard, and records directory names as file names;
// genisoimage, which writes the image with UDF, keeps all 31.
TEST(CheckRun, DirectoryNamesAsTheWriterCutsThem) {
  TempTree tree;
  const std::string d30(30, 'D');
  const std::string e31(31, 'E');
  tree.dir(d30);
  tree.dir(d30 + "X");
  tree.dir(e31);
  tree.dir("dir.with.dots");
  tree.dir("dir.with.abc");
  const RunResult xorriso = run({"--format=iso9660-3", "--media=cd74", hostPath(tree.root())});
  const std::size_t at = xorriso.out.find("\nFindings to decide on:");
  ASSERT_NE(at, std::string::npos) << xorriso.out;
  EXPECT_EQ(xorriso.out.substr(at),
            "\nFindings to decide on:\n"
            "  " +
                d30 + "/: clash in iso9660-3: becomes " + d30 +
                " with a number added (clashes with " + d30 +
                "X)\n"
                "  " +
                d30 + "X/: clash in iso9660-3: becomes " + d30 +
                " with a number added (name too long: 31 characters, limit 30 (xorriso does "
                "this); clashes with " +
                d30 +
                ")\n"
                "  " +
                e31 + "/: renamed in iso9660-3: becomes " + e31.substr(0, 30) +
                " (name too long: 31 characters, limit 30 (xorriso does this))\n"
                "  dir.with.abc/: renamed in iso9660-3: becomes DIR_WITH.ABC (replaces .)\n"
                "  dir.with.dots/: renamed in iso9660-3: becomes DIR_WITH.DOTS (replaces .)\n");
  EXPECT_EQ(xorriso.status, 1);
  const RunResult genisoimage =
      run({"--format=iso9660-3,udf", "--media=cd74", hostPath(tree.root())});
  EXPECT_EQ(genisoimage.out.find(e31 + "/:"), std::string::npos) << genisoimage.out;
}

TEST(CheckRun, ALimitOfTheNamedWritersOwnIsSaidToBeItsOwn) {
  if (gWindows) GTEST_SKIP() << "the name is the Linux file system's bytes";
  TempTree tree;
  tree.file("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.txt");  // five e-acute, ten bytes
  const std::string line =
      "  \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.txt: renamed in iso9660-1: becomes ________.TXT "
      "(name too long: 14 bytes, limit 12 (genisoimage does this); replaces \xC3\xA9)\n";
  const RunResult got =
      run({"--writer=genisoimage", "--format=iso9660-1", "--media=cd74", tree.root()});
  EXPECT_NE(got.out.find("\nFindings to decide on:\n" + line), std::string::npos) << got.out;
  const RunResult json =
      run({"--json", "--writer=genisoimage", "--format=iso9660-1", "--media=cd74", tree.root()});
  EXPECT_NE(json.out.find("\"limit\":12,\"length\":14,\"limit_from\":\"genisoimage\"}"),
            std::string::npos)
      << json.out;
  // With Joliet in the image genisoimage cuts UDF names as Joliet names.
  TempTree udf;
  const std::string n(110, 'u');
  udf.file(n + ".txt");
  const RunResult cut = run({"--format=joliet-long,udf", "--media=cd74", udf.root()});
  EXPECT_NE(cut.out.find("\nFindings to decide on:\n  " + n +
                         ".txt: renamed in joliet-long, udf: becomes " + n.substr(0, 103) +
                         " (name too long: 114 UTF-16 units, limit 103 (genisoimage does this))\n"),
            std::string::npos)
      << cut.out;
}

// The media are choices: the status is 1 only when none holds the image.
TEST(CheckRun, TooLargeForEveryMediumExitsOne) {
  TempTree tree;
  tree.file("DATA.BIN", std::int64_t{333000} * 2048);  // a CD's capacity in file data alone
  const struct {
    const char* media;
    int status;
  } cases[] = {{"--media=cd74", 1}, {"--media=cd74,cd80", 0}, {"--media=cd74,dvd5", 0}};
  for (const auto& c : cases) {
    const RunResult got = run({c.media, "--format=iso9660-3", hostPath(tree.root())});
    // xorriso -as mkisofs -iso-level 3 --norock -print-size: 333183 as well.
    EXPECT_NE(got.out.find("cd74       333000   682.0 MB      333183   682.4 MB   100.05%       "
                           "-183    -0.4 MB  does not fit\n"),
              std::string::npos)
        << c.media << "\n"
        << got.out;
    EXPECT_EQ(got.status, c.status) << c.media;
  }
}

// The report opens with its verdict: whether the image builds, the
// smallest medium it fits, what each tree people see changes, and the next
// steps, each once.
TEST(CheckRun, VerdictOpensTheReport) {
  if (gWindows) GTEST_SKIP() << "names Windows cannot hold, and a symbolic link";
  const std::string a64(64, 'a');
  const struct {
    const char* label;
    std::function<void(const TempTree&)> build;
    std::vector<std::string> options;
    std::string verdict;  // the lines after "Tree:", to the first empty one
    int status;
  } cases[] = {
      {"too large for the one medium selected",
       [](const TempTree& t) { t.file("DATA.BIN", std::int64_t{333000} * 2048); },
       {"--format=iso9660-3", "--media=cd74"},
       "Verdict: xorriso builds the image, of 682.4 MB, too large for cd74, every name is kept\n"
       "Next: choose a larger medium: it fits cd80 (--media cd80)\n"
       "  iso9660-3 (what a reader of ISO 9660 alone shows): every name as it is\n",
       1},
      {"a command that stops",
       [&](const TempTree& t) {
         t.file(a64 + "one");
         t.file(a64 + "two");
       },
       {"--writer=genisoimage", "--format=joliet,rockridge", "--media=cd74"},
       "Verdict: genisoimage does NOT build the image (see Image: below), it fits cd74; entries "
       "change in joliet\n"
       "Next: build it with genisoimage -input-charset utf-8 -iso-level 1 -J -joliet-long -R -o "
       "TREE.iso TREE\n"
       "Next: add --fix for the renames that keep every name (--apply carries them out)\n"
       "  rockridge (what Linux and macOS show): every name as it is\n"
       "  joliet (what Windows shows): 2 lost, 2 renamed\n",
       1},
      {"every consequence",
       [](const TempTree& t) {
         t.file("README.TXT");
         t.file("Readme.txt");
         t.file("what?.txt");
         t.file("CON.txt");
         t.symlink("README.TXT", "link");
       },
       {"--format=iso9660-1,joliet,rockridge", "--media=cd74"},
       "Verdict: xorriso builds the image, it fits cd74; entries change in joliet; Windows cannot "
       "open 2 entries\n"
       "Next: add --fix for the renames that keep every name (--apply carries them out)\n"
       "Next: add --follow-links to record what 1 symbolic link leads to: outside Rock Ridge they "
       "are lost or empty files\n"
       "  rockridge (what Linux and macOS show): every name as it is\n"
       "  joliet (what Windows shows): 1 lost, 1 renamed, 1 reader, 2 Windows cannot open\n"
       "  iso9660-1 (what a reader of ISO 9660 alone shows): 2 clash, 2 renamed, 2 upper-cased\n",
       1},
      {"reader trouble alone: --strict mends it",
       [](const TempTree& t) {
         t.file("A.TXT");
         t.file("a.txt");
       },
       {"--format=joliet", "--media=cd74,dvd5"},
       "Verdict: xorriso builds the image, it fits cd74, every name is kept; Windows cannot open 1 "
       "entry\n"
       "Next: add --fix --strict for the renames that let Windows open every entry\n"
       "  joliet (what Windows shows): 1 reader, 1 Windows cannot open\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree tree;
    c.build(tree);
    std::vector<std::string> args = c.options;
    args.push_back(tree.root());
    const RunResult got = run(args);
    std::string verdict = c.verdict;
    for (std::size_t at = verdict.find("TREE"); at != std::string::npos;
         at = verdict.find("TREE", at)) {
      const std::string replacement = verdict.compare(at, 8, "TREE.iso") == 0
                                          ? tree.root().substr(tree.root().rfind('/') + 1)
                                          : tree.root();
      verdict.replace(at, 4, replacement);
      at += replacement.size();
    }
    EXPECT_EQ(got.out.substr(0, got.out.find("\n\n") + 1), "Tree: " + tree.root() + "\n" + verdict);
    EXPECT_EQ(got.status, c.status);
  }
}

// However many findings, the default report stays a screen or two: they
// are grouped by directory, or over the tree when they are in many
// directories; --all lists each.
TEST(CheckRun, DefaultReportStaysShortOnAnyTree) {
  if (gWindows) GTEST_SKIP() << "twins in case alone";
  const std::string longName(70, 'n');
  const struct {
    const char* label;
    std::function<void(const TempTree&)> build;
    std::size_t allAtLeast;
  } cases[] = {
      {"300 Joliet clashes in one directory",
       [&](const TempTree& t) {
         for (int i = 0; i < 300; ++i)
           t.file(longName + std::to_string(i) + ".gz");
       },
       300},
      {"twins in case alone, 10 in each of 40 directories",
       [](const TempTree& t) {
         for (int d = 0; d < 40; ++d) {
           const std::string dir = "Album " + std::to_string(d);
           t.dir(dir);
           for (int i = 0; i < 10; ++i) {
             t.file(dir + "/IMG_" + std::to_string(i) + ".JPG");
             t.file(dir + "/img_" + std::to_string(i) + ".jpg");
           }
         }
       },
       800},
      {"characters replaced in 30 directories",
       [](const TempTree& t) {
         for (int d = 0; d < 30; ++d) {
           const std::string dir = "d" + std::to_string(d);
           t.dir(dir);
           for (int i = 0; i < 20; ++i)
             t.file(dir + "/a:" + std::to_string(i));
         }
       },
       600},
  };
  const auto lines = [](const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree tree;
    c.build(tree);
    const RunResult got = run({"--media=cd74", tree.root()});
    EXPECT_LT(lines(got.out), 60U) << got.out;
    const RunResult all = run({"--all", "--media=cd74", tree.root()});
    EXPECT_GE(lines(all.out), c.allAtLeast);
  }
}

// The columns a line of the tests' UTF-8 takes: one a character, two for
// the CJK ideographs (led by 0xE3 to 0xE9).
std::size_t displayColumns(const std::string& line) {
  std::size_t columns = 0;
  for (const char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b < 0xC0) continue;
    columns += b >= 0xE3 && b <= 0xE9 ? 2 : 1;
  }
  return columns;
}

// On a terminal no line is wider than it: a wider one goes on, indented,
// on the next; into a pipe every line is whole. Nothing is lost either way.
TEST(CheckRun, LinesFitTheTerminal) {
  if (gWindows) GTEST_SKIP() << "a pseudo-terminal";
  TempTree tree;
  tree.dir("Documents");
  tree.file(
      "Documents/Tax return 2023 - final version for the accountant (signed and scanned "
      "copy) - please keep.pdf");
  tree.file("Documents/r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.pdf");
  e2e::RunOptions onTerminal;
  onTerminal.stdoutOnTerminal = true;
  onTerminal.terminalColumns = 80;
  const RunResult terminal = run({"--media=cd74", tree.root()}, onTerminal);
  const RunResult piped = run({"--media=cd74", tree.root()});
  EXPECT_EQ(terminal.status, piped.status);
  std::size_t widest = 0;
  std::size_t widestPiped = 0;
  std::string line;
  std::istringstream lines(terminal.terminal);
  while (std::getline(lines, line))
    widest = std::max(widest, displayColumns(line));
  std::istringstream pipedLines(piped.out);
  while (std::getline(pipedLines, line))
    widestPiped = std::max(widestPiped, displayColumns(line));
  EXPECT_LE(widest, 80U) << terminal.terminal;
  EXPECT_GT(widestPiped, 80U) << piped.out;
  const auto words = [](const std::string& text) {
    std::string joined;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
      joined += word + ' ';
    return joined;
  };
  EXPECT_EQ(words(terminal.terminal), words(piped.out));
}

// Names whose bytes a terminal would hide or run together are quoted as a
// shell reads them back.
TEST(CheckRun, NamesAreQuotedSoThatEveryByteShows) {
  if (gWindows) GTEST_SKIP() << "names Windows cannot hold: a backslash, a newline, not UTF-8";
  TempTree tree;
  tree.file("trailing space ");
  tree.file("back\\slash.txt");
  tree.file("new\nline");
  tree.file("bad\xFF.txt");
  tree.file("it's");
  const RunResult got = run({"--all", "--format=rockridge,joliet", "--media=cd74", tree.root()});
  const std::size_t at = got.out.find("\nFindings:\n");
  ASSERT_NE(at, std::string::npos) << got.out;
  EXPECT_EQ(got.out.substr(at),
            "\nFindings:\n"
            "  'back\\slash.txt': renamed in joliet: becomes back_slash.txt (replaces '\\')\n"
            "  'bad'$'\\377''.txt': renamed in joliet: becomes bad_.txt (replaces ''$'\\377')\n"
            "  'new'$'\\n''line': renamed in joliet: becomes new_line (replaces ''$'\\n')\n"
            "  'trailing space ': reader in joliet: ends in a space, which Windows drops\n");
  // Rock Ridge records every one as it is, and a reader's trouble alone
  // does not call for action: 1 for the renamed ones.
  EXPECT_EQ(got.status, 1);
}

// What the exit status says: 1 only when a selected format loses, makes
// clash or renames an entry (or a medium is too small); names only
// upper-cased and a reader's trouble give 0 unless --strict.
TEST(CheckRun, ExitStatusFollowsTheConsequences) {
  if (gWindows) GTEST_SKIP() << "names Windows cannot hold: a trailing space, a symbolic link";
  const struct {
    const char* label;
    std::vector<std::string> names;
    std::string format;
    int status;
    int strictStatus;
  } cases[] = {
      {"nothing found", {"README.TXT"}, "iso9660-1", 0, 0},
      {"mapped: only upper-cased", {"readme.txt"}, "iso9660-1", 0, 1},
      {"reader: a device name", {"aux.txt"}, "joliet", 0, 1},
      {"reader: twins in case alone", {"Index.html", "index.html"}, "joliet", 0, 1},
      {"renamed: a character replaced", {"a;b"}, "joliet", 1, 1},
      {"renamed: cut", {std::string(65, 'x')}, "joliet", 1, 1},
      {"clash: numbered", {"ab+c", "ab-c"}, "iso9660-2", 1, 1},
      {"lost: a symbolic link", {"@link"}, "joliet", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree tree;
    for (const std::string& name : c.names) {
      if (name[0] == '@') {
        tree.symlink("README.TXT", name.substr(1));
      } else {
        tree.file(name);
      }
    }
    EXPECT_EQ(run({"--format=" + c.format, "--media=cd74", tree.root()}).status, c.status);
    EXPECT_EQ(run({"--strict", "--format=" + c.format, "--media=cd74", tree.root()}).status,
              c.strictStatus);
    const RunResult json = run({"--json", "--format=" + c.format, "--media=cd74", tree.root()});
    EXPECT_EQ(json.status, c.status);
    EXPECT_NE(
        json.out.find(std::string("\"calls_for_action\":") + (c.status == 1 ? "true" : "false")),
        std::string::npos)
        << json.out;
  }
}

TEST(CheckRun, JsonDocument) {
  if (gWindows)
    GTEST_SKIP() << "names Windows cannot hold: two that differ in case alone, '?', a control "
                    "character, a byte that is not UTF-8; Windows: "
                    "WindowsCheck.TreeNamedOutsideTheAnsiCodePage";
  TempTree tree;
  buildMixedTree(tree);
  tree.file("bad\xFF");
  tree.file("ctl\x01\"");
  tree.file("CON");
  const std::string root = tree.root();
  const std::string expected =
      "{\"program\":\"nmguard-check\",\"version\":\"" + std::string(NMGUARD_VERSION) +
      "\",\"formats\":[\"joliet\",\"udf\"],\"media\":[\"cd74\",\"bd50\"],\"trees\":[\n"
      "{\"directory\":\"" +
      root +
      "\",\"complete\":true,\"unread_directories\":[],\"directories\":2,\"files\":7,"
      "\"bytes\":0,\"file_sectors\":0,"
      // The verdict: not built, what Windows shows changed, a rename the
      // one step (no option builds it).
      "\"verdict\":{\"nothing_to_do\":false,\"unread\":0,\"builds\":false,\"fits\":\"cd74\","
      "\"too_small\":[],\"larger_medium\":null,\"changed\":[\"joliet\",\"udf\"],"
      "\"unopenable\":3,\"next\":[{\"step\":\"fix\"}],\"trees\":[{\"formats\":[\"joliet\","
      "\"udf\"],\"seen_by\":\"windows\",\"lost\":1,\"clash\":0,\"renamed\":2,\"mapped\":0,"
      "\"reader\":4,\"unopenable\":3}]},"
      // genisoimage refuses the name that is not UTF-8, and no option makes
      // it take it; without it its -print-size is 432, and the file adds
      // its File Entry.
      "\"image\":{\"writer\":\"genisoimage\",\"writer_named\":false,\"command\":"
      "\"genisoimage -input-charset utf-8 -iso-level 1 -J -udf -o " +
      root.substr(root.rfind('/') + 1) + ".iso " + root +
      "\",\"builds\":false,\"causes\":[{\"cause\":\"undecodable_name\",\"entries\":1,"
      "\"examples\":[{\"path\":\"bad\xEF\xBF\xBD\",\"path_hex\":\"626164ff\"}]}],"
      "\"builds_instead\":null,\"sectors\":433},"
      "\"repeated_directories\":[],"
      "\"formats\":[{\"format\":\"joliet\",\"findings\":7,\"lost\":1,\"clash\":0,\"renamed\":2,"
      "\"mapped\":0,\"reader\":4},"
      "{\"format\":\"udf\",\"findings\":7,\"lost\":1,\"clash\":0,\"renamed\":2,\"mapped\":0,"
      "\"reader\":4}],"
      "\"summary\":{\"lost\":1,\"clash\":0,\"renamed\":2,\"mapped\":0,\"reader\":4,"
      "\"calls_for_action\":true},"
      "\"media\":[{\"medium\":\"cd74\",\"capacity_sectors\":333000,\"needed_sectors\":433,"
      "\"fill_percent\":0.13,\"left_sectors\":332567,\"fits\":true},"
      "{\"medium\":\"bd50\",\"capacity_sectors\":24438784,\"needed_sectors\":433,"
      "\"fill_percent\":0.00,\"left_sectors\":24438351,\"fits\":true}],\"findings\":[\n"
      "{\"format\":\"joliet\",\"path\":\"CON\",\"type\":\"file\",\"consequence\":\"reader\","
      "\"reason\":\"windows_name\",\"trouble\":\"reserved_name\"},\n"
      "{\"format\":\"joliet\",\"path\":\"README.TXT\",\"type\":\"file\","
      "\"consequence\":\"reader\",\"reason\":\"clash\",\"other\":\"Readme.txt\"},\n"
      "{\"format\":\"joliet\",\"path\":\"Readme.txt\",\"type\":\"file\","
      "\"consequence\":\"reader\",\"reason\":\"clash\",\"other\":\"README.TXT\"},\n"
      "{\"format\":\"joliet\",\"path\":\"bad\xEF\xBF\xBD\",\"path_hex\":\"626164ff\","
      "\"type\":\"file\",\"consequence\":\"lost\",\"reason\":\"character_not_allowed\","
      "\"character\":null,\"byte\":255,\"offset\":3,\"count\":1,\"replaced\":[{\"byte\":255}]},\n"
      "{\"format\":\"joliet\",\"path\":\"ctl\\u0001\\\"\",\"type\":\"file\","
      "\"consequence\":\"renamed\",\"becomes\":\"ctl_\\\"\",\"reason\":\"character_not_allowed\","
      "\"character\":\"\\u0001\",\"code_point\":1,\"offset\":3,\"count\":1,"
      "\"replaced\":[{\"character\":\"\\u0001\",\"code_point\":1}]},\n"
      // Joliet holds the quote, which Windows refuses.
      "{\"format\":\"joliet\",\"path\":\"ctl\\u0001\\\"\",\"type\":\"file\","
      "\"consequence\":\"reader\",\"reason\":\"windows_name\",\"trouble\":\"character\","
      "\"character\":\"\\\"\"},\n"
      "{\"format\":\"joliet\",\"path\":\"what?.txt\",\"type\":\"file\","
      "\"consequence\":\"renamed\",\"becomes\":\"what_.txt\","
      "\"reason\":\"character_not_allowed\",\"character\":\"?\",\"code_point\":63,"
      "\"offset\":4,\"count\":1,\"replaced\":[{\"character\":\"?\",\"code_point\":63}]},\n"
      "{\"format\":\"udf\",\"path\":\"CON\",\"type\":\"file\",\"consequence\":\"reader\","
      "\"reason\":\"windows_name\",\"trouble\":\"reserved_name\"},\n"
      "{\"format\":\"udf\",\"path\":\"README.TXT\",\"type\":\"file\","
      "\"consequence\":\"reader\",\"reason\":\"clash\",\"other\":\"Readme.txt\"},\n"
      "{\"format\":\"udf\",\"path\":\"Readme.txt\",\"type\":\"file\","
      "\"consequence\":\"reader\",\"reason\":\"clash\",\"other\":\"README.TXT\"},\n"
      "{\"format\":\"udf\",\"path\":\"bad\xEF\xBF\xBD\",\"path_hex\":\"626164ff\","
      "\"type\":\"file\",\"consequence\":\"lost\",\"reason\":\"character_not_allowed\","
      "\"character\":null,\"byte\":255,\"offset\":3,\"count\":1,\"replaced\":[{\"byte\":255}]},\n"
      // genisoimage replaces in UDF what Joliet replaces.
      "{\"format\":\"udf\",\"path\":\"ctl\\u0001\\\"\",\"type\":\"file\","
      "\"consequence\":\"renamed\",\"becomes\":\"ctl_\\\"\",\"reason\":\"character_not_allowed\","
      "\"character\":\"\\u0001\",\"code_point\":1,\"offset\":3,\"count\":1,"
      "\"replaced\":[{\"character\":\"\\u0001\",\"code_point\":1}]},\n"
      "{\"format\":\"udf\",\"path\":\"ctl\\u0001\\\"\",\"type\":\"file\","
      "\"consequence\":\"reader\",\"reason\":\"windows_name\",\"trouble\":\"character\","
      "\"character\":\"\\\"\"},\n"
      "{\"format\":\"udf\",\"path\":\"what?.txt\",\"type\":\"file\","
      "\"consequence\":\"renamed\",\"becomes\":\"what_.txt\","
      "\"reason\":\"character_not_allowed\",\"character\":\"?\",\"code_point\":63,"
      "\"offset\":4,\"count\":1,\"replaced\":[{\"character\":\"?\",\"code_point\":63}]}]}\n"
      "],\"status\":1}\n";
  expectRun(run({"--json", "--format=udf,joliet", "--media=bd50,cd74", root}), expected, "", 1);
}

// The summary's counts are those of the findings: for each format and
// consequence, the entries with a finding of it.
TEST(CheckRun, SummaryCountsAgreeWithTheFindings) {
  if (gWindows) GTEST_SKIP() << "names Windows cannot hold";
  TempTree tree;
  buildMixedTree(tree);
  tree.file("CON");
  tree.file("a;b");
  tree.file(std::string(70, 'L') + ".txt");
  tree.symlink("README.TXT", "link");
  tree.dir("deep");
  std::string deep = "deep";
  for (int level = 3; level <= 10; ++level) {
    deep += "/d" + std::to_string(level);
    tree.dir(deep);
  }
  const RunResult got = run({"--json", "--media=cd74", tree.root()});
  ASSERT_EQ(got.status, 1);
  // Each finding is one line of the document: its format, path and
  // consequence are read from it.
  std::map<std::string, std::set<std::string>> entries;  // "format consequence" -> paths
  std::set<std::pair<std::string, std::string>> any;     // (consequence, path)
  std::size_t start = got.out.find("\"findings\":[\n");
  ASSERT_NE(start, std::string::npos);
  const auto member = [](const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":\"");
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + key.size() + 4;
    return line.substr(from, line.find('"', from) - from);
  };
  for (std::size_t at = got.out.find('\n', start) + 1; at < got.out.size();) {
    const std::size_t end = got.out.find('\n', at);
    const std::string line = got.out.substr(at, end - at);
    at = end + 1;
    if (line.rfind("{\"format\":", 0) != 0) break;
    entries[member(line, "format") + " " + member(line, "consequence")].insert(
        member(line, "path"));
    any.insert({member(line, "consequence"), member(line, "path")});
  }
  ASSERT_FALSE(entries.empty());
  for (const char* format :
       {"iso9660-1", "iso9660-2", "iso9660-3", "joliet", "joliet-long", "rockridge", "udf"}) {
    for (const char* consequence : {"lost", "clash", "renamed", "mapped", "reader"}) {
      const std::string key = std::string(format) + " " + consequence;
      const std::string counted =
          "\"" + std::string(consequence) + "\":" + std::to_string(entries[key].size());
      const std::size_t at =
          got.out.find("{\"format\":\"" + std::string(format) + "\",\"findings\"");
      ASSERT_NE(at, std::string::npos) << format;
      EXPECT_NE(got.out.substr(at, got.out.find('}', at) - at).find(counted), std::string::npos)
          << key << " counted " << counted;
    }
  }
  std::string summary = "\"summary\":{";
  for (const char* consequence : {"lost", "clash", "renamed", "mapped", "reader"}) {
    std::size_t n = 0;
    for (const auto& [c, path] : any)
      n += c == consequence ? 1 : 0;
    if (summary.back() != '{') summary += ',';
    summary += "\"" + std::string(consequence) + "\":" + std::to_string(n);
  }
  EXPECT_NE(got.out.find(summary), std::string::npos) << summary << "\nin\n" << got.out;
  // The text's table holds the same counts.
  const RunResult text = run({"--media=cd74", tree.root()});
  for (const char* format :
       {"iso9660-1", "iso9660-2", "iso9660-3", "joliet", "joliet-long", "rockridge", "udf"}) {
    const auto count = [&](const char* c) {
      return static_cast<int>(entries[std::string(format) + " " + c].size());
    };
    EXPECT_NE(text.out.find(consequenceRow(format, count("lost"), count("clash"), count("renamed"),
                                           count("mapped"), count("reader"))),
              std::string::npos)
        << format << "\n"
        << text.out;
  }
}

TEST(CheckRun, UsageErrorsExit64) {
  const std::string hint = "Try 'nmguard-check --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no directory given"},
      {{"--json"}, "no directory given"},
      {{"--format", "iso9660-4", "."},
       "unknown format 'iso9660-4' (iso9660-1, iso9660-2, iso9660-3, joliet, joliet-long, "
       "rockridge, udf)"},
      {{"--format=joliet,", "."}, "empty format name in 'joliet,'"},
      {{"--media=cd74,dvd10", "."}, "unknown medium 'dvd10' (cd74, cd80, dvd5, dvd9, bd25, bd50)"},
      {{".", "--media"}, "option '--media' needs a value"},
      {{"--json=yes", "."}, "option '--json' takes no value"},
      {{"--bogus", "."}, "unknown option '--bogus'"},
      {{"-j", "."}, "unknown option '-j'"},
      {{"--excl", "x", "."}, "ambiguous option '--excl' (--exclude, --exclude-from)"},
      {{".", "--exclude"}, "option '--exclude' needs a value"},
      {{"--skip-hidden=no", "."}, "option '--skip-hidden' takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    expectRun(run(c.args), "", "nmguard-check: " + c.error + "\n" + hint, 64);
  }
}

TEST(CheckRun, HelpAndVersion) {
  const RunResult help = run({"--help", "--bogus"});
  EXPECT_EQ(help.out.rfind("Usage: nmguard-check [OPTION]... DIR...\n", 0), 0U) << help.out;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  expectRun(run({"-h"}), help.out, "", 0);
  expectRun(run({"--vers"}), "nmguard-check " + std::string(NMGUARD_VERSION) + "\n", "", 0);
}

TEST(CheckSelection, HiddenEntriesAreCheckedUnlessLeftOutAndExclusionsLeaveOutWholeSubtrees) {
  if (gWindows)
    GTEST_SKIP() << "a dot name is hidden on POSIX only; Windows hides by attribute, which Wine "
                    "does not set";
  // Joliet refuses ';', so each file named with one is a finding, and the
  // findings show which entries were checked.
  TempTree tree;
  tree.file(".hid;x");
  tree.dir(".dir");
  tree.file(".dir/in;x");
  tree.dir("keep");
  tree.file("keep/a;x.tmp");
  tree.file("keep/b;x.txt");
  tree.dir("skip");
  tree.file("skip/c;x");
  TempTree beside;
  const std::string patterns = beside.path("patterns");
  {
    std::FILE* f = std::fopen(patterns.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("*.tmp\r\n\nskip\n", f);
    std::fclose(f);
  }
  // Joliet records each as its name with '_' for ';'.
  const auto finding = [](const std::string& path) {
    std::string becomes = path.substr(path.rfind('/') + 1);
    becomes[becomes.find(';')] = '_';
    return "  '" + path + "': renamed in joliet: becomes " + becomes + " (replaces ';')\n";
  };
  const struct {
    const char* label;
    std::vector<std::string> options;
    int directories;
    // Every file is a finding: the findings are the files checked.
    std::vector<std::string> found;
  } cases[] = {
      {"dot names are recorded, so checked",
       {},
       4,
       {".dir/in;x", ".hid;x", "keep/a;x.tmp", "keep/b;x.txt", "skip/c;x"}},
      {"--skip-hidden", {"--skip-hidden"}, 3, {"keep/a;x.tmp", "keep/b;x.txt", "skip/c;x"}},
      {"a name pattern",
       {"--exclude", "*.tmp"},
       4,
       {".dir/in;x", ".hid;x", "keep/b;x.txt", "skip/c;x"}},
      {"a directory by name, with all below it",
       {"--exclude=skip"},
       3,
       {".dir/in;x", ".hid;x", "keep/a;x.tmp", "keep/b;x.txt"}},
      {"a path pattern",
       {"--exclude", "keep/b*"},
       4,
       {".dir/in;x", ".hid;x", "keep/a;x.tmp", "skip/c;x"}},
      {"a name pattern deeper down",
       {"--exclude", "in;x"},
       4,
       {".hid;x", "keep/a;x.tmp", "keep/b;x.txt", "skip/c;x"}},
      {"dot names by a pattern, as --skip-hidden",
       {"--exclude", ".*"},
       3,
       {"keep/a;x.tmp", "keep/b;x.txt", "skip/c;x"}},
      {"patterns from a file and the command line",
       {"--exclude-from", patterns, "--exclude", "*.txt"},
       3,
       {".dir/in;x", ".hid;x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.options;
    for (const char* a : {"--format=joliet", "--media=cd74"})
      args.emplace_back(a);
    args.push_back(tree.root());
    const RunResult got = run(args);
    EXPECT_NE(got.out.find("Directories: " + std::to_string(c.directories) +
                           "  Files: " + std::to_string(c.found.size()) + "  Bytes: 0 (0.0 MB)\n"),
              std::string::npos)
        << got.out;
    std::string findings = "\nFindings to decide on:\n";
    for (const std::string& path : c.found)
      findings += finding(path);
    const std::size_t at = got.out.find("\nFindings");
    EXPECT_EQ(at == std::string::npos ? "" : got.out.substr(at), findings);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 1);
  }
}

TEST(CheckSelection, AnExclusionFileThatCannotBeReadIsAUsageError) {
  TempTree tree;
  const std::string missing = hostPath(tree.path("no such file"));
  const RunResult got = run({"--exclude-from", missing, hostPath(tree.root())});
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err.rfind("nmguard-check: cannot read exclude file '" + missing + "': ", 0), 0U)
      << got.err;
  EXPECT_EQ(got.status, 64);
}

TEST(CheckRun, NoRecurseChecksTheSubdirectoryButNotItsContents) {
  TempTree tree;
  tree.file("OK.TXT");
  tree.dir("sub");
  tree.file("sub/bad name");
  const std::string root = hostPath(tree.root());
  const RunResult got = run({"--no-recurse", "--format=iso9660-2", "--media=cd74", root});
  EXPECT_NE(got.out.find("Directories: 2  Files: 1  Bytes: 0 (0.0 MB)\n"), std::string::npos)
      << got.out;
  // The directory's name is only upper-cased: counted, and status 0.
  EXPECT_NE(got.out.find(consequenceRow("iso9660-2", 0, 0, 0, 1, 0)), std::string::npos) << got.out;
  EXPECT_EQ(got.out.find("\nFindings"), std::string::npos) << got.out;
  EXPECT_EQ(got.status, 0);
  const RunResult all = run({"--format=iso9660-2", "--media=cd74", root});
  EXPECT_NE(
      all.out.find("  'sub/bad name': renamed in iso9660-2: becomes BAD_NAME. (replaces ' ')\n"),
      std::string::npos)
      << all.out;
  EXPECT_EQ(all.status, 1);
}

// A link to a directory, recorded as a link (Rock Ridge holds it, Joliet
// leaves it out) and, with --follow-links, as the directory it leads to,
// which is then reached a second time: listed once, not walked again.
TEST(CheckRun, SymbolicLinksAsLinksOrFollowed) {
  if (gWindows) GTEST_SKIP() << "symbolic links need rights that the Wine tests do not have";
  TempTree tree;
  tree.dir("DATA");
  tree.file("DATA/A.BIN", 3000);
  tree.symlink("DATA", "LINK");
  const std::string head = "Tree: " + tree.root() + "\n";
  const std::string cd74 =
      "cd74       333000   682.0 MB         185     0.4 MB     0.06%     332815   681.6 MB\n";
  const std::string kept = "  rockridge (what Linux and macOS show): every name as it is\n";
  // xorriso's -print-size for this tree is 185 in both modes: the records
  // of LINK/ fit the sectors the link's own record took.
  expectRun(run({"--format", "joliet,rockridge", "--media", "cd74", tree.root()}),
            head +
                "Verdict: xorriso builds the image, it fits cd74; entries change in joliet\n"
                "Next: add --follow-links to record what 1 symbolic link leads to: outside Rock "
                "Ridge they are lost or empty files\n" +
                kept + "  joliet (what Windows shows): 1 lost\n\n" +
                "Directories: 2  Files: 1  Bytes: 3000 (0.0 MB)\n" +
                checkImageLines("xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -J -R",
                                tree.root()) +
                consequenceTable(consequenceRow("joliet", 1, 0, 0, 0, 0) +
                                 consequenceRow("rockridge", 0, 0, 0, 0, 0)) +
                mediaTable(cd74) + kCheckImageNote +
                "\n"
                "Findings to decide on:\n"
                "  LINK: lost in joliet: a symbolic link, which only Rock Ridge records\n",
            "", 1);
  expectRun(run({"--follow-links", "--format", "joliet,rockridge", "--media", "cd74", tree.root()}),
            head +
                "Verdict: nothing to fix: xorriso builds the image, it fits cd74, every name is "
                "kept\n\n" +
                "Directories: 3  Files: 1  Bytes: 3000 (0.0 MB)\n" +
                checkImageLines("xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -J -R -f",
                                tree.root()) +
                consequenceTable(consequenceRow("joliet", 0, 0, 0, 0, 0) +
                                 consequenceRow("rockridge", 0, 0, 0, 0, 0)) +
                mediaTable(cd74) + kCheckImageNote +
                "\n"
                "Directories recorded again (1):\n"
                "  LINK/: repeats DATA/, 1 entry below it\n",
            "", 0);
}

// A FIFO, recorded by genisoimage in every tree and by xorriso only in the
// ISO 9660 tree beside Rock Ridge, and a link to it, which -f records as
// the FIFO itself.
TEST(CheckRun, FifoRecordedWhereTheWriterRecordsIt) {
  if (gWindows) GTEST_SKIP() << "the system has no FIFOs";
  TempTree tree;
  tree.file("A.BIN", 3000);
  ASSERT_EQ(mkfifo(tree.path("PIPE").c_str(), 0644), 0);
  tree.symlink("PIPE", "TO_PIPE");
  const std::string head = "Tree: " + tree.root() + "\n";
  const std::string totals = "\nDirectories: 1  Files: 1  Bytes: 3000 (0.0 MB)\n";
  const std::string kept = "  rockridge (what Linux and macOS show): every name as it is\n";
  const std::string followLinks =
      "Next: add --follow-links to record what 1 symbolic link leads to: outside Rock Ridge they "
      "are lost or empty files\n";
  // The writers' -print-size: 185 for each xorriso command, 183 for
  // genisoimage's, which the estimate's margin for it puts above.
  const auto cd74 = [](const char* needed, const char* left) {
    return mediaTable(std::string("cd74       333000   682.0 MB         ") + needed +
                      "     0.4 MB     0.06%     " + left + "   681.6 MB\n") +
           kCheckImageNote + "\n";
  };
  const std::string pipeLost =
      ": a FIFO, socket or device, which only the ISO 9660 tree records, beside Rock Ridge\n";
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string expected;
    int status;
  } cases[] = {
      {"xorriso -J -R",
       {"--format", "joliet,rockridge"},
       head + "Verdict: xorriso builds the image, it fits cd74; entries change in joliet\n" +
           followLinks + kept + "  joliet (what Windows shows): 2 lost\n" + totals +
           checkImageLines("xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -J -R",
                           tree.root()) +
           consequenceTable(consequenceRow("joliet", 2, 0, 0, 0, 0) +
                            consequenceRow("rockridge", 0, 0, 0, 0, 0)) +
           cd74("185", "332815") +
           "Findings to decide on:\n"
           "  PIPE: lost in joliet" +
           pipeLost + "  TO_PIPE: lost in joliet: a symbolic link, which only Rock Ridge records\n",
       1},
      {"xorriso -J -R -f",
       {"--follow-links", "--format", "joliet,rockridge"},
       head + "Verdict: xorriso builds the image, it fits cd74; entries change in joliet\n" + kept +
           "  joliet (what Windows shows): 2 lost\n" + totals +
           checkImageLines("xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -J -R -f",
                           tree.root()) +
           consequenceTable(consequenceRow("joliet", 2, 0, 0, 0, 0) +
                            consequenceRow("rockridge", 0, 0, 0, 0, 0)) +
           cd74("185", "332815") + "Findings to decide on:\n  PIPE: lost in joliet" + pipeLost +
           "  TO_PIPE: lost in joliet" + pipeLost,
       1},
      {"xorriso --norock",
       {"--format", "iso9660-1"},
       head + "Verdict: xorriso builds the image, it fits cd74; entries change in iso9660-1\n" +
           followLinks + "  iso9660-1 (what a reader of ISO 9660 alone shows): 2 lost\n" + totals +
           checkImageLines("xorriso -as mkisofs -input-charset utf-8 -iso-level 1 --norock",
                           tree.root()) +
           consequenceTable(consequenceRow("iso9660-1", 2, 0, 0, 0, 0)) + cd74("185", "332815") +
           "Findings to decide on:\n  PIPE: lost in iso9660-1" + pipeLost +
           "  TO_PIPE: lost in iso9660-1: a symbolic link, which only Rock Ridge records\n",
       1},
      {"genisoimage -J -R",
       {"--writer", "genisoimage", "--format", "joliet,rockridge"},
       head + "Verdict: genisoimage builds the image, it fits cd74; entries change in joliet\n" +
           followLinks + kept + "  joliet (what Windows shows): 1 renamed\n" + totals +
           checkImageLines("genisoimage -input-charset utf-8 -iso-level 1 -J -R", tree.root(),
                           true) +
           consequenceTable(consequenceRow("joliet", 0, 0, 1, 0, 0) +
                            consequenceRow("rockridge", 0, 0, 0, 0, 0)) +
           cd74("191", "332809") +
           "Findings to decide on:\n"
           "  TO_PIPE: renamed in joliet: a symbolic link, recorded as an empty file beside Rock "
           "Ridge's link\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--media", "cd74", tree.root()});
    expectRun(run(args), c.expected, "", c.status);
  }
  const RunResult json = run({"--json", "--format", "joliet", "--media", "cd74", tree.root()});
  EXPECT_NE(json.out.find(R"({"format":"joliet","path":"PIPE","type":"special",)"
                          R"("consequence":"lost","reason":"special_file"})"),
            std::string::npos)
      << json.out;
}

// A link Joliet leaves out has no name there: of its findings, only that it
// is left out is written, and the format's count is of what is written.
TEST(CheckRun, LinkLeftOutHasNoNameFindings) {
  if (gWindows) GTEST_SKIP() << "symbolic links need rights that the Wine tests do not have";
  TempTree tree;
  tree.file("A.BIN");
  tree.symlink("A.BIN", "a link? with " + std::string(70, 'n'));
  const RunResult json = run({"--json", "--format", "joliet", "--media", "cd74", tree.root()});
  EXPECT_NE(json.out.find(R"("formats":[{"format":"joliet","findings":1,"lost":1,"clash":0,)"
                          R"("renamed":0,)"),
            std::string::npos)
      << json.out;
  EXPECT_EQ(json.out.find(R"("reason":"too_long")"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find(R"("reason":"character_not_allowed")"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"("consequence":"lost","reason":"symbolic_link"})"), std::string::npos)
      << json.out;
  const RunResult text = run({"--format", "joliet", "--media", "cd74", tree.root()});
  EXPECT_NE(text.out.find(": lost in joliet: a symbolic link, which only Rock Ridge records\n"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("becomes"), std::string::npos) << text.out;
}

// A link that leads nowhere, which -f cannot follow: xorriso records it as
// a link, genisoimage leaves it out of every tree ("not readable -
// ignoring"). The writers' -print-size: 185 and 183.
TEST(CheckRun, LinkLeadingNowhereWithFollowLinksAsTheWriterKeepsIt) {
  if (gWindows) GTEST_SKIP() << "symbolic links need rights that the Wine tests do not have";
  TempTree tree;
  tree.file("A.BIN", 3000);
  tree.symlink("NOWHERE", "DEAD");
  const struct {
    const char* writer;
    int rockRidgeLost;
    const char* needed;
    const char* left;
    const char* finding;
    const char* verdict;
  } cases[] = {
      {"xorriso", 0, "185", "332815",
       "  DEAD: lost in joliet: a symbolic link, which only Rock Ridge records\n",
       "Verdict: xorriso builds the image, it fits cd74; entries change in joliet\n"
       "  rockridge (what Linux and macOS show): every name as it is\n"
       "  joliet (what Windows shows): 1 lost\n"},
      {"genisoimage", 1, "191", "332809",
       "  DEAD: lost in joliet, rockridge: a link that leads nowhere or round in circles, which "
       "the writer leaves out with -f\n",
       "Verdict: genisoimage builds the image, it fits cd74; entries change in joliet, rockridge\n"
       "  joliet, rockridge (what Linux, macOS and Windows show): 1 lost\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    const std::string invocation =
        std::string(c.writer) == "xorriso" ? "xorriso -as mkisofs" : "genisoimage";
    expectRun(run({"--writer", c.writer, "--follow-links", "--format", "joliet,rockridge",
                   "--media", "cd74", tree.root()}),
              "Tree: " + tree.root() + "\n" + c.verdict +
                  "\nDirectories: 1  Files: 1  Bytes: 3000 (0.0 MB)\n" +
                  checkImageLines(invocation + " -input-charset utf-8 -iso-level 1 -J -R -f",
                                  tree.root(), true) +
                  consequenceTable(consequenceRow("joliet", 1, 0, 0, 0, 0) +
                                   consequenceRow("rockridge", c.rockRidgeLost, 0, 0, 0, 0)) +
                  mediaTable(std::string("cd74       333000   682.0 MB         ") + c.needed +
                             "     0.4 MB     0.06%     " + c.left + "   681.6 MB\n") +
                  kCheckImageNote + "\nFindings to decide on:\n" + c.finding,
              "", 1);
  }
}

TEST(CheckRun, FollowedLinkRepeatsTheDirectoryInTheTreeAndLoopsOnce) {
  if (gWindows) GTEST_SKIP() << "symbolic links need rights that the Wine tests do not have";
  // "Album" sorts before the directory it leads to, and "loop" leads back
  // to the root: xorriso records the root once more below it, and there
  // the same link as a link, which Joliet leaves out.
  TempTree tree;
  tree.dir("Music");
  tree.dir("Music/Real album");
  tree.file("Music/Real album/T.FLAC", 3000);
  tree.symlink("Music/Real album", "Album");
  tree.dir("Projects");
  tree.symlink("..", "Projects/loop");
  // xorriso's -print-size for this tree is 197.
  expectRun(
      run({"--follow-links", "--format", "joliet,rockridge", "--media", "cd74", tree.root()}),
      "Tree: " + tree.root() +
          "\nVerdict: xorriso builds the image, it fits cd74; entries change in joliet\n"
          "  rockridge (what Linux and macOS show): every name as it is\n"
          "  joliet (what Windows shows): 1 lost\n"
          "\nDirectories: 6  Files: 1  Bytes: 3000 (0.0 MB)\n" +
          checkImageLines("xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -J -R -f",
                          tree.root()) +
          consequenceTable(consequenceRow("joliet", 1, 0, 0, 0, 0) +
                           consequenceRow("rockridge", 0, 0, 0, 0, 0)) +
          mediaTable("cd74       333000   682.0 MB         197     0.4 MB     0.06%     332803   "
                     "681.6 MB\n") +
          kCheckImageNote +
          "\n"
          "Directories recorded again (2):\n"
          "  Album/: repeats 'Music/Real album/', 1 entry below it\n"
          "  Projects/loop/: repeats ./, 7 entries below it\n"
          "\n"
          "Findings to decide on:\n"
          "  Projects/loop/Projects/loop: lost in joliet: a symbolic link, which only Rock Ridge "
          "records\n",
      "", 1);
  const RunResult json = run(
      {"--json", "--follow-links", "--format", "joliet,rockridge", "--media", "cd74", tree.root()});
  EXPECT_NE(json.out.find(R"("repeated_directories":[{"path":"Album","repeats":"Music/Real album",)"
                          R"("entries":1},{"path":"Projects/loop","repeats":"","entries":7}])"),
            std::string::npos)
      << json.out;
}

TEST(CheckRun, UnreadableDirectoryExitsTwoWithTheRest) {
  if (gWindows)
    GTEST_SKIP() << "POSIX permission bits, which do not stop Wine's user, the owner of its "
                    "prefix and of the tree";
  TempTree tree;
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  tree.file("OK.TXT");
  tree.dir("locked");
  tree.file("locked/x");
  ASSERT_EQ(chmod(tree.path("locked").c_str(), 0), 0);
  e2e::RunOptions asUser;
  asUser.asUnprivilegedUser = true;
  const RunResult got = run({"--all", "--format=iso9660-1", "--media=cd74", tree.root()}, asUser);
  chmod(tree.path("locked").c_str(), 0755);
  EXPECT_EQ(got.err, "nmguard-check: cannot read directory '" + tree.root() +
                         "/locked': Permission denied\n");
  EXPECT_NE(got.out.find("  locked/: mapped in iso9660-1: becomes LOCKED (upper-cased)\n"),
            std::string::npos)
      << got.out;
  // The verdict is of what was read, and says so: never "nothing to fix".
  EXPECT_NE(got.out.find("\nVerdict: xorriso builds the image, it fits cd74, every name is kept; "
                         "of what was read alone: 1 directory could not be read\n"),
            std::string::npos)
      << got.out;
  EXPECT_EQ(got.status, 2);
}

TEST(CheckRun, MissingDirectoryExitsTwoAndOtherTreesAreStillChecked) {
  TempTree tree;
  tree.file("OK.TXT");
  const std::string gone = hostPath(tree.path("gone"));
  const std::string root = hostPath(tree.root());
  const RunResult got = run({"--json", "--format=rockridge", "--media=cd74", gone, root});
  const std::string reason = unreadReason(got.err, gone);
  expectNotFoundReason(reason);
  EXPECT_NE(got.out.find("\"complete\":false,\"unread_directories\":[{\"path\":\"" +
                         jsonPath(gone) + "\",\"error\":\"" + reason + "\"}]"),
            std::string::npos)
      << got.out;
  EXPECT_NE(got.out.find("\"directory\":\"" + jsonPath(root) + "\",\"complete\":true"),
            std::string::npos)
      << got.out;
  EXPECT_EQ(got.status, 2);
  const RunResult empty = run({""});
  expectNotFoundReason(unreadReason(empty.err, ""));
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.status, 2);
}

// The names below `root`, '/'-joined, each directory with a '/', sorted.
std::vector<std::string> namesBelow(const std::string& root) {
  std::vector<std::string> names;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string rel = pending.back();
    pending.pop_back();
    DIR* d = opendir((root + "/" + rel).c_str());
    if (d == nullptr) continue;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = rel.empty() ? name : rel + "/" + name;
      struct stat st {};
      const bool isDir = lstat((root + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      names.push_back(isDir ? path + "/" : path);
      if (isDir) pending.push_back(path);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The plan renames what the formats would change, deepest first, and
// changes nothing itself; carried out step by step as it says, every step
// finds its path, and the tree then has nothing left to mend.
TEST(CheckFix, APlanThatRunsAndLeavesNothingToMend) {
  if (gWindows) GTEST_SKIP() << "names Windows cannot hold: '?', '*', ':'";
  TempTree tree;
  tree.file("a*b");
  tree.file("a?b");
  tree.file("a_b");
  tree.file("Index.html");
  tree.file("index.html");
  tree.file(std::string(70, 'L') + ".txt");
  tree.dir("odd?dir");
  tree.file("odd?dir/x:y");
  tree.symlink("a_b", "link?");
  const std::vector<std::string> before = namesBelow(tree.root());
  const std::string l60(60, 'L');
  const struct {
    std::string from;
    std::string to;
  } steps[] = {
      {"odd?dir/x:y", "odd?dir/x_y"},
      {std::string(70, 'L') + ".txt", l60 + ".txt"},
      {"a*b", "a_b~2"},
      {"a?b", "a_b~3"},
      {"odd?dir", "odd_dir"},
  };
  // The default formats, Joliet, Rock Ridge and UDF: case twins are left
  // alone and a link keeps its name, which the plan says it leaves. Shown
  // in path order, "odd?dir" before what it holds, though its steps run
  // the other way round, as the listed order of the steps says.
  const std::string link =
      "Entries no rename mends (1):\n"
      "  renamed, a symbolic link recorded as an empty file: 1 entry in joliet, udf, such as\n"
      "    'link?'\n"
      "    (a writer's -f records what a link leads to; check that with --follow-links)\n";
  const RunResult plan = run({"--fix", tree.root()});
  EXPECT_EQ(plan.out, "Rename plan for " + tree.root() + " (5 renames):\n" +
                          "(paths as before the plan; renames run deepest first)\n" + "  " +
                          std::string(70, 'L') + ".txt -> " + l60 + ".txt\n" +
                          "  'a*b' -> a_b~2\n  'a?b' -> a_b~3\n  'odd?dir/' -> odd_dir/\n" +
                          "  'odd?dir/x:y' -> 'odd?dir/x_y'\n" + link);
  EXPECT_EQ(plan.err, "");
  EXPECT_EQ(plan.status, 1);
  EXPECT_EQ(namesBelow(tree.root()), before) << "the plan renamed something";
  for (const auto& step : steps) {
    EXPECT_EQ(std::rename(tree.path(step.from).c_str(), tree.path(step.to).c_str()), 0)
        << step.from << ": " << std::strerror(errno);
  }
  // The link is all that is left, and the status says so, as the check's.
  expectRun(run({"--fix", tree.root()}),
            "Rename plan for " + tree.root() + " (0 renames):\n" + link, "", 1);
  // What is left is Windows' trouble (the twins) and the link, which no
  // name mends.
  const RunResult check = run({"--format=joliet,udf", "--media=cd74", tree.root()});
  EXPECT_NE(check.out.find(consequenceRow("joliet", 1, 0, 0, 0, 2)), std::string::npos)
      << check.out;
  EXPECT_EQ(check.status, 1);
  // --strict mends the twins too.
  expectRun(
      run({"--fix", "--strict", tree.root()}),
      "Rename plan for " + tree.root() + " (1 rename):\n  index.html -> index~2.html\n" + link, "",
      1);
}

// Each entry below `root` by path ('/'-joined): its inode and size, which
// a rename run must leave as they are.
std::map<std::string, std::pair<ino_t, off_t>> identitiesBelow(const std::string& root) {
  std::map<std::string, std::pair<ino_t, off_t>> out;
  for (const std::string& name : namesBelow(root)) {
    struct stat st {};
    EXPECT_EQ(lstat((root + "/" + name).c_str(), &st), 0) << name;
    out[name] = {st.st_ino, S_ISDIR(st.st_mode) ? 0 : st.st_size};
  }
  return out;
}

// The inodes and sizes alone: the same files, whatever their names.
std::multiset<std::pair<ino_t, off_t>> filesOf(
    const std::map<std::string, std::pair<ino_t, off_t>>& identities) {
  std::multiset<std::pair<ino_t, off_t>> out;
  for (const auto& [name, identity] : identities)
    out.insert(identity);
  return out;
}

// A messy tree for a rename run: names too long for Joliet, two that cut
// into one, one that already looks numbered, and a leading dash; on POSIX
// also characters Windows cannot hold, a newline and a byte that is not
// UTF-8.
void buildMessyTree(const TempTree& work) {
  work.dir("tree");
  work.dir("tree/docs");
  work.file("tree/docs/" + std::string(66, 'a') + ".txt", 1);
  work.file("tree/docs/" + std::string(66, 'a') + "b.txt", 2);
  work.file("tree/docs/" + std::string(61, 'a') + "~2.txt", 3);
  work.file("tree/-dash;1", 4);
  work.dir("tree/" + std::string(70, 'D'));
  work.file("tree/" + std::string(70, 'D') + "/keep.txt", 5);
  if (gWindows) return;
  work.file("tree/a?b", 6);
  work.file("tree/new\nline", 7);
  work.file("tree/bad\xFF.txt", 8);
}

bool readWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

bool writeWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int runToFullDevice(const std::vector<std::string>& args, std::string& err);

// Applied, the plan leaves nothing to mend and the same files; undone, the
// tree's names are byte for byte the start's, each on the same file.
TEST(CheckFix, ApplyThenUndoGivesBackEveryName) {
  TempTree work;
  buildMessyTree(work);
  const std::string root = work.path("tree");
  const auto before = identitiesBelow(root);
  e2e::RunOptions inWork;
  inWork.workingDirectory = work.root();
  // In path order: the first long name takes the cut name, the next one
  // that cuts to it the next free number, and a name that already ends in
  // ~2 the one after. No renamed directory holds a rename: no word on the
  // order they run in.
  const std::string a58(58, 'a');
  std::string plan =
      gWindows ? "Rename plan for tree (5 renames):\n" : "Rename plan for tree (8 renames):\n";
  plan +=
      "  '-dash;1' -> -dash_1\n  " + std::string(70, 'D') + "/ -> " + std::string(64, 'D') + "/\n";
  if (!gWindows) plan += "  'a?b' -> a_b\n  'bad'$'\\377''.txt' -> bad_.txt\n";
  plan += "  docs/" + std::string(66, 'a') + ".txt -> docs/" + std::string(60, 'a') + ".txt\n" +
          "  docs/" + std::string(66, 'a') + "b.txt -> docs/" + a58 + "~2.txt\n" + "  docs/" +
          std::string(61, 'a') + "~2.txt -> docs/" + a58 + "~3.txt\n";
  if (!gWindows) plan += "  'new'$'\\n''line' -> new_line\n";
  const RunResult applied = run({"--fix", "--apply", "--journal", "j", "tree"}, inWork);
  EXPECT_EQ(applied.out, plan + (gWindows ? "Renamed 5 of 5" : "Renamed 8 of 8") +
                             " in tree; journal: j\nTo undo: nmguard-check --undo j\n");
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(applied.status, 0);
  const auto after = identitiesBelow(root);
  EXPECT_NE(after, before);
  EXPECT_EQ(filesOf(after), filesOf(before)) << "a file was made, lost or changed";
  expectRun(run({"--fix", "tree"}, inWork), "Rename plan for tree (0 renames):\n", "", 0);
  expectRun(
      run({"--undo", "j"}, inWork),
      gWindows ? "Undone from j: 5 renames reversed\n" : "Undone from j: 8 renames reversed\n", "",
      0);
  EXPECT_EQ(identitiesBelow(root), before);
  // Once more: the renames did happen, and are undone already.
  expectRun(run({"--undo", "j"}, inWork),
            gWindows ? "Nothing to undo from j: its 5 renames were undone already\n"
                     : "Nothing to undo from j: its 8 renames were undone already\n",
            "", 0);
  EXPECT_EQ(identitiesBelow(root), before);
}

// A journal that is cut short or changed is refused before anything is
// renamed; so is a journal that would lie in the tree it records.
TEST(CheckFix, UndoRefusesABrokenJournalAndApplyAJournalInTheTree) {
  TempTree work;
  buildMessyTree(work);
  const std::string root = work.path("tree");
  e2e::RunOptions inWork;
  inWork.workingDirectory = work.root();
  const auto before = identitiesBelow(root);
  const std::string inTree = hostPath(work.path("tree/docs/j"));
  const RunResult inside = run({"--fix", "--apply", "--journal", inTree, "tree"}, inWork);
  EXPECT_EQ(inside.err, "nmguard-check: the journal " + shown(inTree) +
                            " would be inside the tree it records; give --journal FILE outside "
                            "it; nothing renamed\n");
  EXPECT_EQ(inside.status, 2);
  EXPECT_EQ(identitiesBelow(root), before);

  ASSERT_EQ(run({"--fix", "--apply", "--journal", "j", "tree"}, inWork).status, 0);
  const auto applied = identitiesBelow(root);
  std::string journal;
  ASSERT_TRUE(readWhole(work.path("j"), journal));
  const std::size_t docs = journal.find("\tdocs/");
  ASSERT_NE(docs, std::string::npos);
  std::string edited = journal;
  edited[docs + 1] = 'D';
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {journal.substr(0, docs + 3), "it ends inside line 3 (cut short)"},
      {edited, "line 3 does not match its checksum (changed, or a line before it left out)"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(writeWhole(work.path("broken"), c.text));
    expectRun(run({"--undo", "broken"}, inWork), "",
              "nmguard-check: cannot undo from broken: " + c.reason + "; nothing renamed\n", 2);
    EXPECT_EQ(identitiesBelow(root), applied) << c.reason;
  }
  // A journal whose last line was cut short while it was written: that
  // line never was, and the undo runs.
  ASSERT_TRUE(writeWhole(work.path("cut"), journal.substr(0, journal.size() - 3)));
  const RunResult undone = run({"--undo", "cut"}, inWork);
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(identitiesBelow(root), before);
}

// What is no journal of a run that renamed anything: an empty file (a run
// killed before its plan was written) renamed nothing, and says so; a
// device is not read at all.
TEST(CheckFix, UndoOfAnEmptyJournalOrOfADevice) {
  TempTree work;
  work.file("empty", 0);
  e2e::RunOptions inWork;
  inWork.workingDirectory = work.root();
  expectRun(run({"--undo", "empty"}, inWork),
            "Nothing to undo from empty: its run stopped before its plan was on the disk, and so "
            "renamed nothing\n",
            "", 0);
  if (gWindows) return;
  expectRun(run({"--undo", "/dev/zero"}), "",
            "nmguard-check: cannot undo from /dev/zero: it is not a regular file; nothing "
            "renamed\n",
            2);
}

// New names avoid every entry of the directory, also those the check
// leaves out: an excluded one, and on POSIX a FIFO.
TEST(CheckFix, NewNamesAvoidEntriesTheCheckLeavesOut) {
  TempTree work;
  work.dir("tree");
  work.file("tree/a;b");
  work.file("tree/a_b");
  work.file("tree/c;d");
  std::string plan = "Rename plan for tree (2 renames):\n  'a;b' -> a_b~2\n";
  if (gWindows) {
    work.file("tree/c_d");
    plan += "  'c;d' -> c_d~2\n";
  } else {
    ASSERT_EQ(mkfifo(work.path("tree/c_d").c_str(), 0644), 0);
    plan += "  'c;d' -> c_d~2\n";
  }
  e2e::RunOptions inWork;
  inWork.workingDirectory = work.root();
  expectRun(run({"--fix", "--exclude", "a_b", "--exclude", "c_d", "tree"}, inWork), plan, "", 1);
  const RunResult applied =
      run({"--fix", "--apply", "--journal", "j", "--exclude", "a_b", "--exclude", "c_d", "tree"},
          inWork);
  EXPECT_EQ(applied.err, "");
  EXPECT_EQ(applied.status, 0);
  EXPECT_EQ(namesBelow(work.path("tree")),
            (std::vector<std::string>{"a_b", "a_b~2", "c_d", "c_d~2"}));
}

// A plan that cannot be shown is not carried out.
TEST(CheckFix, NothingIsRenamedWhenThePlanCannotBeShown) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempTree work;
  work.dir("tree");
  work.file("tree/a;b");
  std::string err;
  EXPECT_EQ(runToFullDevice({"--fix", "--apply", "--journal", hostPath(work.path("j")),
                             hostPath(work.path("tree"))},
                            err),
            2);
  EXPECT_EQ(err,
            "nmguard-check: the plan could not be shown; nothing renamed\n"
            "nmguard-check: write error on standard output\n");
  EXPECT_EQ(namesBelow(work.path("tree")), std::vector<std::string>{"a;b"});
  EXPECT_FALSE(readWhole(work.path("j"), err) && !err.empty()) << "a journal was made";
}

// A directory the user may not write to: its entries are not renamed and
// each says why; the rest of the plan runs, and the undo reverses it.
TEST(CheckFix, ARenameTheSystemRefusesIsSaidAndTheRestRuns) {
  if (gWindows)
    GTEST_SKIP() << "POSIX permission bits, which do not stop Wine's user, the owner of its "
                    "prefix and of the tree";
  TempTree work;
  ASSERT_EQ(chmod(work.root().c_str(), 0777), 0);
  work.dir("tree");
  const std::string root = work.path("tree");
  ASSERT_EQ(chmod(root.c_str(), 0777), 0);
  work.file("tree/a?b");
  work.dir("tree/locked");
  work.file("tree/locked/c:d");
  ASSERT_EQ(chmod(work.path("tree/locked").c_str(), 0555), 0);
  const auto before = identitiesBelow(root);
  e2e::RunOptions asUser;
  asUser.asUnprivilegedUser = true;
  asUser.workingDirectory = work.root();
  expectRun(run({"--fix", "--apply", "--journal", "j", "tree"}, asUser),
            "Rename plan for tree (2 renames):\n  'a?b' -> a_b\n  locked/c:d -> locked/c_d\n"
            "Renamed 1 of 2 in tree; journal: j\nTo undo: nmguard-check --undo j\n",
            "nmguard-check: not renamed: locked/c:d -> locked/c_d: Permission denied\n", 2);
  EXPECT_EQ(namesBelow(root), (std::vector<std::string>{"a_b", "locked/", "locked/c:d"}));
  expectRun(run({"--undo", "j"}, asUser), "Undone from j: 1 rename reversed, 1 had not happened\n",
            "", 0);
  EXPECT_EQ(identitiesBelow(root), before);
  // The one refused never happened; the other is undone already.
  expectRun(run({"--undo", "j"}, asUser),
            "Nothing to undo from j: its 1 rename was undone already, 1 had not happened\n", "", 0);
  EXPECT_EQ(identitiesBelow(root), before);
  chmod(work.path("tree/locked").c_str(), 0755);
}

// Without --journal the journal is named with the date and time, in the
// current directory, and never replaces a file there.
TEST(CheckFix, TheJournalIsNamedWithTheDateAndTime) {
  TempTree work;
  work.dir("tree");
  work.file("tree/a;b");
  e2e::RunOptions inWork;
  inWork.workingDirectory = work.root();
  const RunResult applied = run({"--fix", "--apply", "tree"}, inWork);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      applied.out, m,
      std::regex("Rename plan for tree \\(1 rename\\):\n  'a;b' -> a_b\n"
                 "Renamed 1 of 1 in tree; journal: (nmguard-check-renames-20[0-9]{6}-[0-9]{6}"
                 "\\.journal)\nTo undo: nmguard-check --undo \\1\n")))
      << applied.out;
  EXPECT_EQ(applied.status, 0);
  expectRun(run({"--undo", m[1].str()}, inWork),
            "Undone from " + m[1].str() + ": 1 rename reversed\n", "", 0);
  EXPECT_EQ(namesBelow(work.path("tree")), std::vector<std::string>{"a;b"});
}

// A plan of a tree read in part may rename onto a name not seen: it is
// shown, and nothing is renamed.
TEST(CheckFix, NothingIsRenamedInATreeNotReadCompletely) {
  if (gWindows)
    GTEST_SKIP() << "POSIX permission bits, which do not stop Wine's user, the owner of its "
                    "prefix and of the tree";
  TempTree work;
  ASSERT_EQ(chmod(work.root().c_str(), 0777), 0);
  work.dir("tree");
  ASSERT_EQ(chmod(work.path("tree").c_str(), 0777), 0);
  work.file("tree/a?b");
  work.dir("tree/locked");
  ASSERT_EQ(chmod(work.path("tree/locked").c_str(), 0), 0);
  e2e::RunOptions asUser;
  asUser.asUnprivilegedUser = true;
  asUser.workingDirectory = work.root();
  expectRun(run({"--fix", "--apply", "--journal", "j", "tree"}, asUser),
            "Rename plan for tree (1 rename):\n  'a?b' -> a_b\n",
            "nmguard-check: cannot read directory 'tree/locked': Permission denied\n"
            "nmguard-check: the tree was not read completely; nothing renamed\n",
            2);
  chmod(work.path("tree/locked").c_str(), 0755);
  EXPECT_EQ(namesBelow(work.path("tree")), (std::vector<std::string>{"a?b", "locked/"}));
  struct stat st {};
  EXPECT_NE(stat(work.path("j").c_str(), &st), 0) << "a journal was made";
}

// The plan is shown by path, a directory before what it holds, with old
// paths throughout; it runs deepest first all the same, as its journal
// records, and every step finds its entry.
TEST(CheckFix, ThePlanIsShownInPathOrderAndRunsDeepestFirst) {
  if (gWindows) GTEST_SKIP() << "names Windows cannot hold: '?', '*', ':'";
  TempTree work;
  work.dir("tree");
  work.dir("tree/b?dir");
  work.dir("tree/b?dir/in?ner");
  work.file("tree/b?dir/in?ner/x:y");
  work.file("tree/b?dir/a*b");
  work.file("tree/b-1;x");    // before "b?dir/" by its '-'
  work.file("tree/b?dir;t");  // after everything below "b?dir" by its ';'
  e2e::RunOptions inWork;
  inWork.workingDirectory = work.root();
  const std::string plan =
      "Rename plan for tree (6 renames):\n"
      "(paths as before the plan; renames run deepest first)\n"
      "  'b-1;x' -> b-1_x\n"
      "  'b?dir/' -> b_dir/\n"
      "  'b?dir/a*b' -> 'b?dir/a_b'\n"
      "  'b?dir/in?ner/' -> 'b?dir/in_ner/'\n"
      "  'b?dir/in?ner/x:y' -> 'b?dir/in?ner/x_y'\n"
      "  'b?dir;t' -> b_dir_t\n";
  expectRun(run({"--fix", "tree"}, inWork), plan, "", 1);
  expectRun(run({"--fix", "--apply", "--journal", "j", "tree"}, inWork),
            plan + "Renamed 6 of 6 in tree; journal: j\nTo undo: nmguard-check --undo j\n", "", 0);
  EXPECT_EQ(namesBelow(work.path("tree")),
            (std::vector<std::string>{"b-1_x", "b_dir/", "b_dir/a_b", "b_dir/in_ner/",
                                      "b_dir/in_ner/x_y", "b_dir_t"}));
  // The journal's steps, in the order they ran: what a directory holds
  // before the directory.
  std::string journal;
  ASSERT_TRUE(readWhole(work.path("j"), journal));
  std::vector<std::string> ran;
  for (std::size_t at = journal.find("\nstep\t"); at != std::string::npos;
       at = journal.find("\nstep\t", at + 1)) {
    const std::string line = journal.substr(at + 1, journal.find('\n', at + 1) - at - 1);
    std::size_t field = 0;
    for (int tabs = 0; tabs < 5; ++tabs)
      field = line.find('\t', field) + 1;
    ran.push_back(line.substr(field, line.find('\t', field) - field));
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"b?dir/in?ner/x:y", "b?dir/a*b", "b?dir/in?ner", "b-1;x",
                                           "b?dir", "b?dir;t"}));
  expectRun(run({"--undo", "j"}, inWork), "Undone from j: 6 renames reversed\n", "", 0);
}

// What no rename mends is counted after the plan, with a few examples and
// the option that helps, and gives status 1 as the check of the same
// formats does; what the formats hold leaves the status 0.
TEST(CheckFix, APlanSaysWhatNoRenameMends) {
  if (gWindows) GTEST_SKIP() << "symbolic links and FIFOs, which the Wine tests cannot make";
  const std::string linkHint =
      "    (a writer's -f records what a link leads to; check that with --follow-links)\n";
  const struct {
    const char* label;
    std::vector<std::string> entries;  // "l:NAME" a link, "p:NAME" a FIFO, "s:NAME" 4 GiB + 1
    std::vector<std::string> options;
    std::string left;  // after the plan's line
    int status;
  } cases[] = {
      {"a link beside Rock Ridge's, recorded as an empty file",
       {"l:lnk"},
       {"--format=joliet,rockridge,udf"},
       "Entries no rename mends (1):\n"
       "  renamed, a symbolic link recorded as an empty file: 1 entry in joliet, udf, such as\n"
       "    lnk\n" +
           linkHint,
       1},
      {"a link left out",
       {"l:lnk"},
       {"--writer=xorriso", "--format=joliet,rockridge"},
       "Entries no rename mends (1):\n  lost, a symbolic link: 1 entry in joliet, such as\n"
       "    lnk\n" +
           linkHint,
       1},
      {"a link where only Rock Ridge is selected", {"l:lnk"}, {"--format=rockridge"}, "", 0},
      {"links past the examples, in path order",
       {"d:sub", "l:z4", "l:sub/l3", "l:l1", "l:sub/l2"},
       {"--writer=xorriso", "--format=joliet,rockridge"},
       "Entries no rename mends (4):\n  lost, a symbolic link: 4 entries in joliet, such as\n"
       "    l1\n    sub/l2\n    sub/l3\n" +
           linkHint,
       1},
      {"a FIFO left out",
       {"p:fifo"},
       {"--writer=xorriso", "--format=joliet,rockridge"},
       "Entries no rename mends (1):\n  lost, a FIFO, socket or device: 1 entry in joliet, such "
       "as\n    fifo\n",
       1},
      {"a FIFO genisoimage records", {"p:fifo"}, {"--format=joliet,rockridge,udf"}, "", 0},
      {"a file too large, and a link",
       {"s:big.iso", "l:lnk"},
       {"--writer=xorriso", "--format=iso9660-2,rockridge"},
       "Entries no rename mends (2):\n"
       "  lost, file too large: 1 entry in iso9660-2, rockridge, such as\n    big.iso\n"
       "  renamed, a symbolic link recorded as an empty file: 1 entry in iso9660-2, such as\n"
       "    lnk\n" +
           linkHint,
       1},
  };
  for (const auto& c : cases) {
    TempTree work;
    work.dir("tree");
    for (const std::string& e : c.entries) {
      const std::string rel = "tree/" + e.substr(2);
      switch (e[0]) {
        case 'd':
          work.dir(rel);
          break;
        case 'l':
          work.symlink("nowhere", rel);
          break;
        case 'p':
          work.fifo(rel);
          break;
        default:
          work.file(rel, (std::int64_t{1} << 32) + 1);
      }
    }
    e2e::RunOptions inWork;
    inWork.workingDirectory = work.root();
    std::vector<std::string> fix = {"--fix"};
    fix.insert(fix.end(), c.options.begin(), c.options.end());
    fix.push_back("tree");
    const RunResult plan = run(fix, inWork);
    EXPECT_EQ(plan.out, "Rename plan for tree (0 renames):\n" + c.left) << "case: " << c.label;
    EXPECT_EQ(plan.err, "") << "case: " << c.label;
    EXPECT_EQ(plan.status, c.status) << "case: " << c.label;
    std::vector<std::string> check = c.options;
    check.insert(check.end(), {"--media=bd50", "tree"});
    EXPECT_EQ(run(check, inWork).status, c.status) << "case: the check of " << c.label;
  }

  // Carried out, the plan still says what it leaves, and so does the status.
  TempTree work;
  work.dir("tree");
  work.file("tree/a;b");
  work.symlink("a;b", "tree/lnk");
  e2e::RunOptions inWork;
  inWork.workingDirectory = work.root();
  expectRun(run({"--fix", "--apply", "--journal", "j", "--writer=xorriso", "tree"}, inWork),
            "Rename plan for tree (1 rename):\n  'a;b' -> a_b\n"
            "Entries no rename mends (1):\n  lost, a symbolic link: 1 entry in joliet, such as\n"
            "    lnk\n" +
                linkHint + "Renamed 1 of 1 in tree; journal: j\nTo undo: nmguard-check --undo j\n",
            "", 1);
  EXPECT_EQ(namesBelow(work.path("tree")), (std::vector<std::string>{"a_b", "lnk"}));
}

// With --json the plan is one JSON document: each tree's renames in path
// order (a name that is not UTF-8 also in hex), the paths still too long
// after it and what no rename mends; a tree not read has its object too.
TEST(CheckFix, JsonPlan) {
  if (gWindows) GTEST_SKIP() << "names Windows cannot hold: '?', a byte that is not UTF-8";
  TempTree work;
  work.dir("tree");
  work.file("tree/bad\xFF;x");
  work.dir("tree/odd?dir");
  work.file("tree/odd?dir/x:y");
  work.symlink("nowhere", "tree/lnk");
  std::string deep = "tree";
  for (int level = 1; level <= 5; ++level) {
    deep += '/' + std::string(60, 'D') + std::to_string(level);
    work.dir(deep);
  }
  e2e::RunOptions inWork;
  inWork.workingDirectory = work.root();
  const std::string d1 = std::string(60, 'D') + "1";
  const std::string d2 = std::string(60, 'D') + "2";
  expectRun(
      run({"--fix", "--json", "--writer=xorriso", "--media=cd74", "tree", "missing"}, inWork),
      "{\"program\":\"nmguard-check\",\"version\":\"" + std::string(NMGUARD_VERSION) +
          "\",\"formats\":[\"joliet\",\"rockridge\"],\"media\":[\"cd74\"],\"trees\":[\n"
          "{\"directory\":\"tree\",\"complete\":true,\"unread_directories\":[],\"renames\":[\n"
          "{\"from\":\"bad\xEF\xBF\xBD;x\",\"from_hex\":\"626164ff3b78\",\"to\":\"bad__x\","
          "\"type\":\"file\"},\n"
          "{\"from\":\"odd?dir\",\"to\":\"odd_dir\",\"type\":\"directory\"},\n"
          "{\"from\":\"odd?dir/x:y\",\"to\":\"odd?dir/x_y\",\"type\":\"file\"}],"
          "\"paths_too_long\":[\n"
          "{\"path\":\"" +
          d1 + "/" + d2 +
          "\",\"type\":\"directory\",\"format\":\"joliet\",\"unit\":\"bytes\",\"limit\":240,"
          "\"length\":247}],\"not_mended\":[\n"
          "{\"consequence\":\"lost\",\"reason\":\"symbolic_link\",\"entries\":1,"
          "\"formats\":[\"joliet\"],\"examples\":[{\"path\":\"lnk\"}]}]},\n"
          "{\"directory\":\"missing\",\"complete\":false,\"unread_directories\":[{\"path\":"
          "\"missing\",\"error\":\"No such file or directory\"}],\"renames\":[],"
          "\"paths_too_long\":[],\"not_mended\":[]}\n"
          "],\"status\":2}\n",
      "nmguard-check: cannot read directory 'missing': No such file or directory\n", 2);
  // A tree that needs nothing: an empty plan, status 0.
  work.dir("clean");
  work.file("clean/ok.txt");
  expectRun(run({"--fix", "--json", "--format=joliet", "--media=cd74", "clean"}, inWork),
            "{\"program\":\"nmguard-check\",\"version\":\"" + std::string(NMGUARD_VERSION) +
                "\",\"formats\":[\"joliet\"],\"media\":[\"cd74\"],\"trees\":[\n"
                "{\"directory\":\"clean\",\"complete\":true,\"unread_directories\":[],"
                "\"renames\":[],\"paths_too_long\":[],\"not_mended\":[]}\n"
                "],\"status\":0}\n",
            "", 0);
}

// An undo of renames undone already says so, rather than that they had
// not happened, and changes nothing; one done again by hand is undone
// again beside them.
TEST(CheckFix, UndoSaysWhatWasUndoneAlready) {
  TempTree work;
  work.dir("tree");
  work.file("tree/a;b", 1);
  work.file("tree/c;d", 2);
  work.file("tree/e;f", 3);
  e2e::RunOptions inWork;
  inWork.workingDirectory = work.root();
  ASSERT_EQ(run({"--fix", "--apply", "--journal", "j", "tree"}, inWork).status, 0);
  const auto applied = identitiesBelow(work.path("tree"));
  expectRun(run({"--undo", "j"}, inWork), "Undone from j: 3 renames reversed\n", "", 0);
  const auto before = identitiesBelow(work.path("tree"));
  EXPECT_NE(before, applied);
  const struct {
    const char* label;
    const char* renameByHand;  // from the old name to the new, before the undo
    std::string out;
  } cases[] = {
      {"undone once", nullptr, "Nothing to undo from j: its 3 renames were undone already\n"},
      {"one done again by hand", "c;d",
       "Undone from j: 1 rename reversed, 2 were undone already\n"},
      {"undone again", nullptr, "Nothing to undo from j: its 3 renames were undone already\n"},
  };
  for (const auto& c : cases) {
    if (c.renameByHand != nullptr) {
      std::string to = c.renameByHand;
      to[1] = '_';
      ASSERT_EQ(std::rename(work.path("tree/" + std::string(c.renameByHand)).c_str(),
                            work.path("tree/" + to).c_str()),
                0);
    }
    expectRun(run({"--undo", "j"}, inWork), c.out, "", 0);
    EXPECT_EQ(identitiesBelow(work.path("tree")), before) << "case: " << c.label;
  }
}

TEST(CheckFix, OptionsItDoesNotTake) {
  const std::string hint = "Try 'nmguard-check --help' for more information.\n";
  expectRun(run({"--fix", "--apply", "--json", "."}), "",
            "nmguard-check: option '--apply' writes no JSON; leave out '--json'\n" + hint, 64);
  expectRun(run({"--fix", "--follow-links", "."}), "",
            "nmguard-check: option '--fix' renames nothing through a link; leave out "
            "'--follow-links'\n" +
                hint,
            64);
}

// Runs the program with standard output on /dev/full; returns its standard
// error through a file and its exit status.
int runToFullDevice(const std::vector<std::string>& args, std::string& err) {
  char errPath[] = "/tmp/nmguard-check-err-XXXXXX";
  const int errFd = mkstemp(errPath);
  if (errFd < 0) return -1;
  std::vector<std::string> store{gProgram};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  if (rc == 0) waitpid(pid, &status, 0);
  char buf[4096];
  lseek(errFd, 0, SEEK_SET);
  for (ssize_t n; (n = read(errFd, buf, sizeof buf)) > 0;)
    err.append(buf, static_cast<std::size_t>(n));
  close(errFd);
  unlink(errPath);
  return rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Under Wine the device is what the Windows program's standard output
// handle writes to, and its writes fail there too.
TEST(CheckRun, WriteFailureExitsTwo) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempTree tree;
  tree.file("OK.TXT");
  const std::string root = hostPath(tree.root());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{root}, {"--json", root}, {"--help"}}) {
    std::string err;
    EXPECT_EQ(runToFullDevice(args, err), 2);
    EXPECT_EQ(err, "nmguard-check: write error on standard output\n");
  }
}

// ---- the Windows program only (--windows) ----

class WindowsCheck : public testing::Test {
 protected:
  void SetUp() override {
    if (!gWindows) GTEST_SKIP() << "the Windows program only (--windows)";
  }
};

// Omega, r with caron, euro sign: no ANSI code page holds all three; the
// emoji is a surrogate pair in UTF-16.
const std::string kOutsideAnsi = "\xCE\xA9\xC5\x99\xE2\x82\xAC";
const std::string kEmoji = "\xF0\x9F\x98\x80";

// A tree named outside the ANSI code page, holding names Windows can hold
// that differ for the formats: a clash under ISO 9660's d-characters, a
// character Joliet holds and ISO 9660 does not, one that UCS-2 cannot
// hold, in a subdirectory too. Returns its path as the program takes it.
std::string buildTreeNamedOutsideTheAnsiCodePage(const TempTree& tree) {
  const std::string top = kOutsideAnsi + kEmoji;
  tree.dir(top);
  tree.file(top + "/a-b.txt");
  tree.file(top + "/a+b.txt", 2049);  // two sectors
  tree.file(top + "/" + kEmoji + ".txt");
  tree.dir(top + "/sub");
  tree.file(top + "/sub/\xE2\x82\xAC.txt");
  return hostPath(tree.path(top));
}

TEST_F(WindowsCheck, TreeNamedOutsideTheAnsiCodePage) {
  TempTree tree;
  const std::string top = buildTreeNamedOutsideTheAnsiCodePage(tree);
  // The same names in the listing as the argument: the findings count the
  // emoji as one character, so the pair from the listing came through whole.
  const std::string cd74 =
      "cd74       333000   682.0 MB         185     0.4 MB     0.06%     332815   681.6 MB\n";
  expectRun(run({"--format=iso9660-1,joliet", "--media=cd74", top}),
            "Tree: " + shown(top) +
                "\n"
                "Verdict: xorriso builds the image, it fits cd74; entries change in joliet\n"
                "Next: add --fix for the renames that keep every name (--apply carries them out)\n"
                "  joliet (what Windows shows): 1 renamed\n"
                "  iso9660-1 (what a reader of ISO 9660 alone shows): 2 clash, 2 renamed, 1 "
                "upper-cased\n"
                "\n"
                "Directories: 2  Files: 4  Bytes: 2049 (0.0 MB)\n" +
                checkImageLines("xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -J --norock",
                                top) +
                consequenceTable(consequenceRow("iso9660-1", 0, 2, 2, 1, 0) +
                                 consequenceRow("joliet", 0, 0, 1, 0, 0)) +
                // xorriso's -print-size for the same tree on Linux is 185 too.
                mediaTable(cd74) + kCheckImageNote +
                "\n"
                "Findings to decide on:\n"
                "  a+b.txt: clash in iso9660-1: becomes A_B.TXT with a number added (replaces +; "
                "clashes with a-b.txt)\n"
                "  a-b.txt: clash in iso9660-1: becomes A_B.TXT with a number added (replaces -; "
                "clashes with a+b.txt)\n"
                "  sub/\xE2\x82\xAC.txt: renamed in iso9660-1: becomes _.TXT (replaces "
                "\xE2\x82\xAC)\n"
                "  " +
                kEmoji +
                ".txt\n"
                "    renamed in iso9660-1: becomes _.TXT (replaces " +
                kEmoji +
                ")\n"
                "    renamed in joliet: becomes _.txt (replaces " +
                kEmoji + ")\n",
            "", 1);
  // The JSON document: UTF-8 as the text, the directory's backslashes
  // escaped, the paths below it '/'-joined.
  expectRun(
      run({"--json", "--format=joliet", "--media=cd74", top}),
      "{\"program\":\"nmguard-check\",\"version\":\"" + std::string(NMGUARD_VERSION) +
          "\",\"formats\":[\"joliet\"],\"media\":[\"cd74\"],\"trees\":[\n"
          "{\"directory\":\"" +
          jsonPath(top) +
          "\",\"complete\":true,\"unread_directories\":[],\"directories\":2,\"files\":4,"
          "\"bytes\":2049,\"file_sectors\":2,"
          "\"verdict\":{\"nothing_to_do\":false,\"unread\":0,\"builds\":true,\"fits\":\"cd74\","
          "\"too_small\":[],\"larger_medium\":null,\"changed\":[\"joliet\"],\"unopenable\":0,"
          "\"next\":[{\"step\":\"fix\"}],\"trees\":[{\"formats\":[\"joliet\"],\"seen_by\":"
          "\"windows\",\"lost\":0,\"clash\":0,\"renamed\":1,\"mapped\":0,\"reader\":0,"
          "\"unopenable\":0}]},"
          "\"image\":{\"writer\":\"xorriso\",\"writer_named\":false,\"command\":\"" +
          jsonPath(e2e::checkCommand(
              "xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -J --norock", top)) +
          "\",\"builds\":true,\"causes\":[],\"builds_instead\":null,\"sectors\":185},"
          "\"repeated_directories\":[],"
          "\"formats\":[{\"format\":\"joliet\",\"findings\":1,\"lost\":0,\"clash\":0,"
          "\"renamed\":1,\"mapped\":0,\"reader\":0}],"
          "\"summary\":{\"lost\":0,\"clash\":0,\"renamed\":1,\"mapped\":0,\"reader\":0,"
          "\"calls_for_action\":true},"
          "\"media\":[{\"medium\":\"cd74\",\"capacity_sectors\":333000,"
          "\"needed_sectors\":185,\"fill_percent\":0.06,\"left_sectors\":332815,"
          "\"fits\":true}],\"findings\":[\n"
          "{\"format\":\"joliet\",\"path\":\"" +
          kEmoji +
          ".txt\",\"type\":\"file\",\"consequence\":\"renamed\",\"becomes\":\"_.txt\","
          "\"reason\":\"character_not_allowed\",\"character\":\"" +
          kEmoji +
          "\",\"code_point\":128512,\"offset\":0,\"count\":1,\"replaced\":[{\"character\":\"" +
          kEmoji +
          "\",\"code_point\":128512}]}]}\n"
          "],\"status\":1}\n",
      "", 1);
  // Below it, through the same argument: what Joliet holds exits clean.
  expectRun(run({"--format=joliet", "--media=cd74", top + "\\sub"}),
            "Tree: " + shown(top + "\\sub") +
                "\n"
                "Verdict: nothing to fix: xorriso builds the image, it fits cd74, every name is "
                "kept\n"
                "\n"
                "Directories: 1  Files: 1  Bytes: 0 (0.0 MB)\n" +
                checkImageLines("xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -J --norock",
                                top + "\\sub") +
                consequenceTable(consequenceRow("joliet", 0, 0, 0, 0, 0)) +
                mediaTable(kCd74Smallest) + kCheckImageNote,
            "", 0);
}

// A console is given the text, not UTF-8 bytes that it would show in its
// code page. Under Wine a pseudo-terminal becomes a console, which passes
// the text on to the terminal in UTF-8 among its own control sequences, so
// only the lines are looked for. Wine's console has no surrogate pairs,
// hence no emoji here.
TEST_F(WindowsCheck, ConsoleShowsNamesOutsideTheAnsiCodePage) {
  TempTree tree;
  tree.dir(kOutsideAnsi);
  tree.file(kOutsideAnsi + "/" + kOutsideAnsi + ".txt");
  const std::string top = hostPath(tree.path(kOutsideAnsi));
  e2e::RunOptions onConsole;
  onConsole.stdoutOnTerminal = true;
  const RunResult got = run({"--format=iso9660-2", "--media=cd74", top}, onConsole);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.status, 1);
  for (const std::string& line : std::vector<std::string>{
           "Tree: " + shown(top) + "\r\n",
           "iso9660-2          0         0         1         0         0\r\n",
           "  " + kOutsideAnsi +
               ".txt: renamed in iso9660-2: becomes ___.TXT (replaces \xCE\xA9, "
               "\xC5\x99, \xE2\x82\xAC)\r\n"}) {
    EXPECT_NE(got.terminal.find(line), std::string::npos) << line << "\nin:\n" << got.terminal;
  }
}

// The start path as Windows writes it: a drive, its root, the root of the
// current drive, a relative path, each with one trailing backslash removed.
// The report names the tree as given; the paths below it are '/'-joined.
TEST_F(WindowsCheck, StartPathFormsOfWindows) {
  TempTree tree;
  tree.file("bad name");
  tree.dir("sub");
  tree.file("sub/x");
  const e2e::MappedDrive drive("P:", tree.root());
  const std::string z = hostPath(tree.root());
  const std::string p = drive.letter();
  const struct {
    const char* label;
    std::string arg;
    std::string shown;
  } cases[] = {
      {"absolute, trailing backslash", z + "\\", z},
      {"two trailing backslashes keep one", z + "\\\\", z + "\\"},
      {"drive root", p + "\\", p},
      {"bare drive is its root, not its current directory", p, p},
      {"backslash alone: the root of the current drive", "\\", "\\"},
      {"relative", "..", ".."},
      {"relative, trailing backslash", "..\\", ".."},
  };
  e2e::RunOptions inSub;
  inSub.workingDirectory = tree.path("sub");  // Wine's current drive: the mapped one
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expectRun(run({"--format=iso9660-1", "--media=cd74", c.arg}, inSub),
              "Tree: " + shown(c.shown) +
                  "\n"
                  "Verdict: xorriso builds the image, it fits cd74; entries change in iso9660-1\n"
                  "Next: add --fix for the renames that keep every name (--apply carries them "
                  "out)\n"
                  "  iso9660-1 (what a reader of ISO 9660 alone shows): 1 renamed, 2 upper-cased\n"
                  "\n"
                  "Directories: 2  Files: 2  Bytes: 0 (0.0 MB)\n" +
                  checkImageLines("xorriso -as mkisofs -input-charset utf-8 -iso-level 1 --norock",
                                  c.shown) +
                  consequenceTable(consequenceRow("iso9660-1", 0, 0, 1, 2, 0)) +
                  mediaTable(kCd74Smallest) + kCheckImageNote +
                  "\n"
                  "Findings to decide on:\n"
                  "  'bad name': renamed in iso9660-1: becomes BAD_NAME. (replaces ' ')\n",
              "", 1);
  }
  // A directory that is not there is named as given too.
  const RunResult gone = run({p + "\\sub\\gone\\"}, inSub);
  expectNotFoundReason(unreadReason(gone.err, p + "\\sub\\gone"));
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(gone.status, 2);
}

// A name with a trailing dot or space beside its twin without one, which a
// Win32 path would reach instead: --strict renames the entry of that very
// name, its twin keeps its name, and the undo gives both back. The sizes
// tell the four files apart.
TEST_F(WindowsCheck, ATrailingDotOrSpaceIsMendedOnItsOwnEntry) {
  TempTree work;
  work.dir("tree");
  work.file("tree/report.", 3);
  work.file("tree/report", 6);
  work.file("tree/notes ", 2);
  work.file("tree/notes", 1);
  const std::string root = work.path("tree");
  const auto before = identitiesBelow(root);
  e2e::RunOptions inWork;
  inWork.workingDirectory = work.root();
  expectRun(run({"--fix", "--apply", "--strict", "--journal", "j", "tree"}, inWork),
            "Rename plan for tree (2 renames):\n  'notes ' -> notes_\n  report. -> report_\n"
            "Renamed 2 of 2 in tree; journal: j\nTo undo: nmguard-check --undo j\n",
            "", 0);
  const std::map<std::string, std::pair<ino_t, off_t>> mended = {
      {"notes", before.at("notes")},
      {"notes_", before.at("notes ")},
      {"report", before.at("report")},
      {"report_", before.at("report.")},
  };
  EXPECT_EQ(identitiesBelow(root), mended);
  expectRun(run({"--undo", "j"}, inWork), "Undone from j: 2 renames reversed\n", "", 0);
  EXPECT_EQ(identitiesBelow(root), before);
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
