// The manual page of nmguard-check against the built program: it renders
// without warnings, and what it documents is what the program does: every
// option of --help, every format and medium, every exit status, and the
// JSON schema in both directions (each member and value the program writes
// is documented, each member the page shows is written, and the page's
// example shows each object's members in the order the program writes them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// Returns the names of the members of the JSON object that opens at
// text[open] ('{'), in order, those of objects and arrays inside it left
// out. The text need not be valid JSON beyond that ("..." may stand in
// arrays and between members).
std::vector<std::string> memberOrder(const std::string& text, std::size_t open) {
  std::vector<std::string> members;
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::string word;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
        if (i < text.size()) word += text[i];
      }
      std::size_t after = i + 1;
      while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])) != 0)
        ++after;
      if (depth == 1 && after < text.size() && text[after] == ':') members.push_back(word);
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) break;
    }
  }
  return members;
}

// Returns the member order of the first object that opens where `opening`
// first occurs in `text` (at its first '{'), or nothing when it does not.
std::vector<std::string> memberOrderAt(const std::string& text, const std::string& opening) {
  const std::size_t at = text.find(opening);
  if (at == std::string::npos) return {};
  return memberOrder(text, text.find('{', at));
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : ",") + word;
  return text;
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
  // Short options, at the start of a line of the option list ("  -h, --help").
  const std::set<std::string> shortOptions = matches(help.out, "\\n  (-[A-Za-z0-9])(?:, | )");
  EXPECT_FALSE(shortOptions.empty()) << help.out;
  for (const std::string& option : shortOptions) {
    EXPECT_TRUE(documentedInBold(optionsSection, option)) << "case: option " << option;
    EXPECT_EQ(e2e::runProgram(gProgram, {option}).out, help.out) << "case: option " << option;
  }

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
  tree.file("lower.txt");                             // only upper-cased: mapped
  tree.file("CON.txt");                               // a device name to Windows
  tree.file("dot.");                                  // a trailing dot
  tree.file("space ");                                // a trailing space
  tree.file("a<b");                                   // a character Windows refuses
  tree.symlink("README.TXT", "link");                 // a link left out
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
  for (const char* member :
       {"reason", "unit", "part", "type", "consequence", "trouble", "step", "seen_by"}) {
    const std::set<std::string> values =
        matches(got.out, std::string("\"") + member + "\":\"([a-z_0-9]+)\"");
    EXPECT_FALSE(values.empty()) << "case: values of " << member;
    for (const std::string& value : values) {
      EXPECT_TRUE(documentedInBold(json, value)) << "case: " << member << " value " << value;
    }
  }
  // Every reason the page lists is one the program wrote here.
  for (const char* reason : {"too_long", "too_deep", "path_too_long", "file_too_large",
                             "character_not_allowed", "clash", "symbolic_link", "windows_name"}) {
    EXPECT_NE(got.out.find(std::string("\"reason\":\"") + reason + "\""), std::string::npos)
        << "case: reason " << reason << " not written";
  }
  // Every consequence and every trouble the page lists, likewise.
  for (const char* consequence : {"lost", "clash", "renamed", "mapped", "reader"}) {
    EXPECT_NE(got.out.find(std::string("\"consequence\":\"") + consequence + "\""),
              std::string::npos)
        << "case: consequence " << consequence << " not written";
  }
  for (const char* trouble : {"reserved_name", "trailing_dot", "trailing_space", "character"}) {
    EXPECT_NE(got.out.find(std::string("\"trouble\":\"") + trouble + "\""), std::string::npos)
        << "case: trouble " << trouble << " not written";
  }

  // The page's example shows each object with the members the program
  // writes, in its order: the document, a tree, its image, a format's
  // counts, the summary and a medium.
  const struct {
    const char* opening;
  } objects[] = {{"{\"program\":"}, {"{\"directory\":"},
                 {"\"verdict\":{"}, {"\"trees\":[{\"formats\":"},
                 {"\"image\":{"},   {"\"formats\":[{\"format\""},
                 {"\"summary\":{"}, {"\"media\":[{"}};
  for (const auto& o : objects) {
    const std::vector<std::string> writtenOrder = memberOrderAt(got.out, o.opening);
    ASSERT_FALSE(writtenOrder.empty()) << "case: " << o.opening << " not written";
    EXPECT_EQ(joined(memberOrderAt(json, o.opening)), joined(writtenOrder))
        << "case: members of " << o.opening;
  }
  // Each finding the example shows has the members, in order, of a finding
  // the program wrote (one a line).
  std::set<std::string> writtenFindings;
  for (std::size_t at = got.out.find("\n{\"format\":"); at != std::string::npos;
       at = got.out.find("\n{\"format\":", at + 1))
    writtenFindings.insert(joined(memberOrder(got.out, at + 1)));
  int shownFindings = 0;
  for (std::size_t at = json.find("{\"format\":"); at != std::string::npos;
       at = json.find("{\"format\":", at + 1)) {
    const std::vector<std::string> shownOrder = memberOrder(json, at);
    if (std::find(shownOrder.begin(), shownOrder.end(), "reason") == shownOrder.end())
      continue;  // a format's counts
    ++shownFindings;
    EXPECT_EQ(writtenFindings.count(joined(shownOrder)), 1U)
        << "case: example finding with members " << joined(shownOrder);
  }
  EXPECT_GE(shownFindings, 1);
}

// The plan's JSON document against its section, both ways: each member
// and reason written is documented, each member shown is written, and
// the example shows each object's members in the order they are written.
TEST(ManPage, JsonRenamePlanSchemaMatchesTheOutput) {
  e2e::TempTree tree;
  tree.dir("bad\xFF");
  tree.file("bad\xFF/x:y");            // a rename in a directory not UTF-8: from_hex, to_hex
  tree.symlink("x:y", "bad\xFF/lnk");  // left out of Joliet, an example with path_hex
  tree.fifo("fifo");                   // left out of Joliet
  std::string deep;
  for (int level = 1; level <= 5; ++level) {
    deep += (deep.empty() ? "" : "/") + std::string(60, 'D') + std::to_string(level);
    tree.dir(deep);  // still too long for Joliet after the plan
  }
  const e2e::RunResult got = e2e::runProgram(
      gProgram, {"--fix", "--json", "--writer=xorriso", tree.root(), tree.path("missing")});
  ASSERT_EQ(got.status, 2) << got.err;

  const std::string page = pageText();
  const std::string json = section(page, "JSON RENAME PLAN");
  ASSERT_FALSE(json.empty());
  const std::set<std::string> written = matches(got.out, "\"([a-z_0-9]+)\":");
  const std::set<std::string> shown = matches(json, "\"([a-z_0-9]+)\":");
  for (const char* member : {"from_hex", "to_hex", "path_hex", "paths_too_long", "not_mended"})
    EXPECT_EQ(written.count(member), 1U) << "case: member \"" << member << "\" not written";
  for (const std::string& member : written) {
    EXPECT_TRUE(shown.count(member) > 0 || documentedInBold(json, member))
        << "case: member \"" << member << "\" is written but not documented";
  }
  for (const std::string& member : shown) {
    EXPECT_TRUE(written.count(member) > 0)
        << "case: member \"" << member << "\" is documented but not written";
  }
  for (const char* member : {"reason", "type", "consequence", "unit"}) {
    const std::set<std::string> values =
        matches(got.out, std::string("\"") + member + "\":\"([a-z_0-9]+)\"");
    EXPECT_FALSE(values.empty()) << "case: values of " << member;
    for (const std::string& value : values)
      EXPECT_TRUE(documentedInBold(json, value)) << "case: " << member << " value " << value;
  }
  const struct {
    const char* opening;
  } objects[] = {{"{\"program\":"},
                 {"{\"directory\":"},
                 {"{\"from\":"},
                 {"\"paths_too_long\":["},
                 {"\"not_mended\":["}};
  for (const auto& o : objects) {
    const std::vector<std::string> writtenOrder = memberOrderAt(got.out, o.opening);
    ASSERT_FALSE(writtenOrder.empty()) << "case: " << o.opening << " not written";
    EXPECT_EQ(joined(memberOrderAt(json, o.opening)), joined(writtenOrder))
        << "case: members of " << o.opening;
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
