// End-to-end cases of the Windows program only, run under Wine (--windows):
// attributes, drive forms of the start path, UTF-16 names and arguments,
// long paths. Fixtures are made from Linux: Wine takes a file's DOS
// attributes from its user.DOSATTRIB extended attribute, and a drive letter
// from a link in the prefix (MappedDrive).
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "expected.h"
#include "fixture.h"

namespace e2e {
namespace {

class Windows : public testing::Test {
 protected:
  void SetUp() override {
    if (!gVariant.windows) GTEST_SKIP() << "the Windows program only (--windows)";
  }
};

void setDosAttributes(const TempTree& tree, const std::string& rel, const char* hex) {
  EXPECT_EQ(setxattr(tree.path(rel).c_str(), "user.DOSATTRIB", hex, std::strlen(hex), 0), 0)
      << rel << ": " << std::strerror(errno);
}

// One drive letter per edition, so that the two suites may run at the same
// time.
std::string driveLetter() {
  return gVariant.edition == Edition::German ? "Q:" : "R:";
}

TEST_F(Windows, HiddenAndSystemAttributesHideEntriesAndWhatIsInside) {
  TempTree tree;
  const struct {
    const char* name;
    const char* attributes;  // none: an ordinary entry
    bool directory;
  } entries[] = {
      {"hidden.txt", "0x2", false}, {"system.txt", "0x4", false}, {"both.txt", "0x6", false},
      {"HIDDIR", "0x2", true},      {"SYSDIR", "0x4", true},      {"plain", nullptr, false},
      {".dot", nullptr, false},     {".dotdir", nullptr, true},
  };
  for (const auto& e : entries) {
    if (e.directory) {
      tree.dir(e.name);
      tree.file(std::string(e.name) + "/inside", 100);
    } else {
      tree.file(e.name, 1000);
    }
    if (e.attributes != nullptr) setDosAttributes(tree, e.name, e.attributes);
  }
  // A hidden file inside a visible directory is not seen either.
  tree.file(".dotdir/hidden2", 7);
  setDosAttributes(tree, ".dotdir/hidden2", "0x2");
  Report r;
  r.startPath = tree.root();
  r.directories = 2;  // start, .dotdir: a leading dot is an ordinary name
  r.files = 3;        // plain, .dot, .dotdir/inside
  r.figures.bytes = "2100";
  r.figures.kb = "2.051";
  r.figures.mb = "0.002";
  r.badDirectories = 1;
  r.badFiles = 3;
  const std::string d = tree.root();
  expectRun(run({d, "1", "/s"}), report(r),
            invalidLines({d + "/.dot", d + "/plain", d + "/.dotdir", d + "/.dotdir/inside"}), 0);
}

TEST_F(Windows, StartPathFormsWithBackslashesAndDrives) {
  TempTree tree;
  tree.file("bad name");
  tree.dir("sub");
  tree.file("sub/x");
  const MappedDrive drive(driveLetter(), tree.root());
  const std::string z = hostPath(tree.root());
  const std::string q = drive.letter();
  const struct {
    const char* label;
    std::string arg;
    std::string shown;
  } cases[] = {
      {"trailing backslash", z + "\\", z},
      {"two trailing backslashes keep one", z + "\\\\", z + "\\"},
      {"trailing slash stays", z + "/", z + "/"},
      {"drive root with backslash", q + "\\", q},
      {"bare drive is its root", q, q},
      {"subdirectory of a drive", q + "\\sub\\..\\", q + "\\sub\\.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Report r;
    r.startPath = c.shown;
    r.startPathAsGiven = true;
    r.directories = 2;
    r.files = 2;
    r.badDirectories = 1;
    r.badFiles = 2;
    expectRun(
        run({c.arg, "1", "/s"}), report(r),
        invalidLinesAsGiven({c.shown + "\\bad name", c.shown + "\\sub", c.shown + "\\sub\\x"}), 0);
  }
}

TEST_F(Windows, BackslashAloneIsTheRootOfTheCurrentDriveAndEmptyIsNoDirectory) {
  TempTree tree;
  tree.file("bad name");
  tree.dir("sub");
  const MappedDrive drive(driveLetter(), tree.root());
  Report r;
  r.startPath = "";
  r.directories = 2;
  r.files = 1;
  r.badDirectories = 1;
  r.badFiles = 1;
  RunOptions options;
  options.workingDirectory = tree.path("sub");  // Wine's current drive: the mapped one
  expectRun(run({"\\", "1"}, options), report(r), invalidLinesAsGiven({"\\bad name", "\\sub"}), 0);
  expectRun(run({"", "1"}, options), "", errStartDir(""), 3);
  expectRun(run({"", "9", "/s"}, options), "", errStartDir(""), 3);
}

TEST_F(Windows, NamesOutsideCodePage850AndDecomposedUmlauts) {
  TempTree tree;
  const std::string emojiDir =
      "\xF0\x9F\x98\x80"
      "D";  // a walk through a surrogate pair
  tree.dir(emojiDir);
  tree.file(emojiDir + "/OK.TXT");
  tree.file(emojiDir + "/\xE2\x82\xAC");
  const struct {
    const char* name;
    bool validAtLevel3;
  } files[] = {
      {"A\xCC\x88rger", true},  // decomposed umlaut: composed before the check
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       true},                        // composed umlauts
      {"\xC5\x99", false},           // r caron
      {"price\xE2\x82\xAC", false},  // euro sign
      {"smile\xF0\x9F\x98\x80", false},
  };
  for (const auto& f : files)
    tree.file(f.name);
  // In UTF-8 byte order, which is code point order.
  const std::string d = tree.root();
  Report r;
  r.level = 3;
  r.startPath = d;
  r.directories = 2;
  r.files = 7;
  r.badDirectories = 1;
  r.badFiles = 4;
  expectRun(run({d, "3", "/s"}), report(r),
            invalidLines({d + "/price\xE2\x82\xAC", d + "/smile\xF0\x9F\x98\x80", d + "/\xC5\x99",
                          d + "/" + emojiDir, d + "/" + emojiDir + "/\xE2\x82\xAC"}),
            0);
}

TEST_F(Windows, StartArgumentOutsideTheAnsiCodePage) {
  TempTree tree;
  const std::string odd =
      "\xCE\xA9\xC5\x99\xE2\x82\xAC\xF0\x9F\x98\x80";  // Omega r-caron euro emoji
  tree.dir(odd);
  tree.file(odd + "/x", 5);
  Report r;
  r.startPath = tree.path(odd);
  r.files = 1;
  r.figures.bytes = "5";
  r.figures.kb = "0.005";
  r.badFiles = 1;
  expectRun(run({tree.path(odd), "1"}), report(r), invalidLines({tree.path(odd) + "/x"}), 0);
}

TEST_F(Windows, PathsLongerThan260Characters) {
  TempTree tree;
  std::string rel;
  Report r;
  r.level = 4;
  r.startPath = tree.root();
  std::vector<std::string> lines;
  for (int level = 1; level <= 12; ++level) {
    rel += (rel.empty() ? "" : "/") + std::string(29, 'D') + std::to_string(level);
    tree.dir(rel);
    ++r.directories;
  }
  tree.file(rel + "/bad#", 3);
  r.files = 1;
  r.figures.bytes = "3";
  r.figures.kb = "0.003";
  r.badFiles = 1;
  ASSERT_GT(hostPath(tree.path(rel)).size(), 300u);
  expectRun(run({tree.root(), "4", "/s"}), report(r), invalidLines({tree.path(rel) + "/bad#"}), 0);
  // Started below the limit: the start path itself is too long for the
  // plain form.
  Report deep = r;
  deep.startPath = tree.path(rel);
  deep.directories = 1;
  expectRun(run({tree.path(rel), "4"}), report(deep), invalidLines({tree.path(rel) + "/bad#"}), 0);
}

}  // namespace
}  // namespace e2e
