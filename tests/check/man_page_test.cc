// The manual page of nmguard-check against the built program: it renders
// without warnings, and what it documents is what the program does: every
// option of --help, every format and medium, every exit status, and the
// JSON schema in both directions (each member and value the program writes
// is documented, each member the page shows is written).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

std::string gProgram;
std::string gManPage;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page's source with the escapes that matter here undone: "\-" is a
// hyphen in the text.
std::string pageText() {
  std::string text = readFile(gManPage);
  for (std::size_t at; (at = text.find("\\-")) != std::string::npos;)
    text.replace(at, 2, "-");
  return text;
}

// Returns the part of the page from the heading `.SH name` to the next one.
std::string section(const std::string& page, const std::string& name) {
  const std::size_t start = page.find("\n.SH " + name + "\n");
  if (start == std::string::npos) return {};
  const std::size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::set<std::string> matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    found.insert((*it)[1].str());
  return found;
}

// A word the page sets in bold on a line of its own (".B word" or
// ".BR word ..."), or as an alternative in ".RB ( word ," style lines.
bool documentedInBold(const std::string& text, const std::string& word) {
  const std::regex re("\\n\\.(B|BR|RB)[^\\n]*(^|[ (\"])" + word + "($|[ ,;)\"\\n])");
  return std::regex_search(text, re);
}

TEST(ManPage, RendersWithoutWarnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff missing";
  char errPath[] = "/tmp/nmguard-man-XXXXXX";
  const int fd = mkstemp(errPath);
  ASSERT_GE(fd, 0);
  const std::string cmd = "groff -man -Tutf8 -ww -z '" + gManPage + "' 2>'" + errPath + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(readFile(errPath), "") << "groff's warnings on the page";
  std::remove(errPath);
}

TEST(ManPage, DocumentsEveryOptionFormatMediumAndStatus) {
  const std::string page = pageText();
  const e2e::RunResult help = e2e::runProgram(gProgram, {"--help"});
  ASSERT_EQ(help.status, 0);
  const std::set<std::string> options = matches(help.out, "(--[a-z-]+)");
  ASSERT_GE(options.size(), 6U) << help.out;
  const std::string optionsSection = section(page, "OPTIONS");
  for (const std::string& option : options)
    EXPECT_NE(optionsSection.find(option), std::string::npos) << "case: option " << option;

  // The names in --help's default lists are the program's own.
  const std::set<std::string> names =
      matches(help.out,
              "((?:iso9660-[123]|joliet(?:-long)?|rockridge|udf|cd7[4]|cd80|dvd[59]|"
              "bd[25][05]))");
  EXPECT_EQ(names.size(), 13U) << help.out;
  for (const std::string& name : names)
    EXPECT_TRUE(documentedInBold(optionsSection, name)) << "case: name " << name;

  const std::string exitSection = section(page, "EXIT STATUS");
  for (const char* status : {"0", "1", "2", "64"})
    EXPECT_TRUE(
        std::regex_search(exitSection, std::regex("\\n\\.B " + std::string(status) + "\\n")))
        << "case: exit status " << status;
}

TEST(ManPage, JsonSchemaMatchesTheOutput) {
  // A tree with every kind of finding, and a directory that is not there.
  e2e::TempTree tree;
  tree.file("README.TXT");
  tree.file("Readme.txt");                            // clash
  tree.file("what?.txt");                             // character not allowed
  tree.file("bad\xFF.txt");                           // byte not allowed
  tree.file("longer_than_eight.txt");                 // too long
  tree.file("big.iso", (std::int64_t{1} << 32) + 1);  // file too large
  std::string deep;
  for (int level = 2; level <= 10; ++level) {
    deep +=
        (deep.empty() ? "" : "/") + std::string("D") + std::to_string(level) + std::string(30, 'X');
    tree.dir(deep);  // too deep, then path too long
  }
  const e2e::RunResult got =
      e2e::runProgram(gProgram, {"--json", tree.root(), tree.path("missing")});
  ASSERT_EQ(got.status, 2) << got.err;

  const std::string page = pageText();
  const std::string json = section(page, "JSON OUTPUT");
  ASSERT_FALSE(json.empty());

  const std::set<std::string> written = matches(got.out, "\"([a-z_0-9]+)\":");
  const std::set<std::string> shown = matches(json, "\"([a-z_0-9]+)\":");
  ASSERT_GE(written.size(), 20U) << got.out.substr(0, 2000);
  for (const std::string& member : written) {
    EXPECT_TRUE(shown.count(member) > 0 || documentedInBold(json, member))
        << "case: member \"" << member << "\" is written but not documented";
  }
  for (const std::string& member : shown) {
    EXPECT_TRUE(written.count(member) > 0)
        << "case: member \"" << member << "\" is documented but not written";
  }
  for (const char* member : {"reason", "unit", "part", "type"}) {
    const std::set<std::string> values =
        matches(got.out, std::string("\"") + member + "\":\"([a-z_0-9]+)\"");
    EXPECT_FALSE(values.empty()) << "case: values of " << member;
    for (const std::string& value : values) {
      EXPECT_TRUE(documentedInBold(json, value)) << "case: " << member << " value " << value;
    }
  }
  // Every reason the page lists is one the program wrote here.
  for (const char* reason : {"too_long", "too_deep", "path_too_long", "file_too_large",
                             "character_not_allowed", "clash"}) {
    EXPECT_NE(got.out.find(std::string("\"reason\":\"") + reason + "\""), std::string::npos)
        << "case: reason " << reason << " not written";
  }
}

// The rule of the estimate names the writer and every option of each
// command the program can name, and the page's example commands are the ones
// the program names for those selections.
TEST(ManPage, MediaEstimateNamesTheWriterCommands) {
  e2e::TempTree tree;
  tree.file("README.TXT", 3000);
  const std::string page = pageText();
  const std::string estimate = section(page, "MEDIA ESTIMATE");
  const std::string json = section(page, "JSON OUTPUT");
  ASSERT_FALSE(estimate.empty());
  const struct {
    const char* formats;
    bool shownInEstimate;  // the section's example
    bool shownInJson;      // the JSON example, all formats
  } cases[] = {
      {"iso9660-1", false, false},
      {"iso9660-2,joliet", false, false},
      {"joliet-long", false, false},
      {"rockridge", false, false},
      {"iso9660-3,joliet-long,rockridge", true, false},
      {"iso9660-3,joliet-long,rockridge,udf", true, false},
      {"iso9660-1,iso9660-2,iso9660-3,joliet,joliet-long,rockridge,udf", false, true},
      {"udf", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formats);
    const e2e::RunResult got =
        e2e::runProgram(gProgram, {"--json", "--media=bd50", "--format", c.formats, tree.root()});
    ASSERT_EQ(got.status, 0) << got.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(got.out, m, std::regex("\"image\":\\{\"writer\":\"([^\"]+)\"")))
        << got.out;
    const std::string command = m[1].str();
    std::istringstream words(command);
    for (std::string word; words >> word;) {
      if (word.find_first_not_of("0123456789") == std::string::npos) continue;  // a level
      EXPECT_NE(estimate.find(word), std::string::npos) << "case: " << word << " of " << command;
    }
    if (c.shownInEstimate) {
      EXPECT_NE(estimate.find(command), std::string::npos) << "case: example " << command;
    }
    if (c.shownInJson) {
      EXPECT_NE(json.find(command), std::string::npos) << "case: JSON example " << command;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--program=", 10) == 0) gProgram = argv[i] + 10;
    if (std::strncmp(argv[i], "--man=", 6) == 0) gManPage = argv[i] + 6;
  }
  if (gProgram.empty() || gManPage.empty()) {
    std::fprintf(stderr, "usage: %s --program=PATH --man=PAGE\n", argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
