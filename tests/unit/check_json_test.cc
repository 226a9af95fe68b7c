// The JSON writer of nmguard-check, the display of names for a terminal,
// and the plain-name shortcut of the tree check against the rules.
#include <gtest/gtest.h>

#include <string>

#include "check/engine/tree_check.h"
#include "check/report/escaping.h"
#include "rules/disc_formats.h"
#include "scan/dir_listing.h"
#include "texts/json.h"

namespace nmguard {
namespace {

TEST(CheckJson, StringsAreEscapedAndAlwaysUtf8) {
  const struct {
    std::string in;
    std::string out;
    bool valid;
  } cases[] = {
      {"", "\"\"", true},
      {"plain name.txt", "\"plain name.txt\"", true},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\"", true},
      {std::string("\0\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\\u007f\"", true},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", true},
      {"Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80\"",
       true},
      // Each byte that is not part of valid UTF-8 becomes U+FFFD.
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\"",
       false},
      {"\xC3", "\"\xEF\xBF\xBD\"", false},                                  // cut short
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},                  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},  // surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    EXPECT_EQ(appendJsonString(out, c.in), c.valid) << c.in;
    EXPECT_EQ(out, "x" + c.out);
  }
}

TEST(CheckJson, HexAndNumbers) {
  std::string out;
  appendJsonHex(out, std::string("\x00\xFF"
                                 "a",
                                 3));
  EXPECT_EQ(out, "\"00ff61\"");
  out.clear();
  appendJsonNumber(out, 0);
  out += ',';
  appendJsonNumber(out, 4294967296U);
  out += ',';
  appendJsonNumber(out, UINT64_MAX);
  EXPECT_EQ(out, "0,4294967296,18446744073709551615");
}

TEST(CheckDisplay, ControlsBackslashAndInvalidBytesAreShownAsEscapes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"a\\b", "a\\\\b"},
      {"line\nbreak\x7F", "line\\x0Abreak\\x7F"},
      {"bad\xFF", "bad\\xFF"},
      {"c1\xC2\x85", "c1\\xC2\\x85"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendDisplayName(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// A start path or a walked path: on Windows its backslashes are separators
// and are kept, anywhere else they are part of a name and escaped.
TEST(CheckDisplay, PathsKeepThePlatformsSeparator) {
  const std::string sep(1, kPathSeparator);
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {sep, sep},
      {"D:" + sep + "data" + sep, "D:" + sep + "data" + sep},
      {sep + "ctl\x01" + sep + "bad\xFF" + sep + "\xC3\xA9",
       sep + "ctl\\x01" + sep + "bad\\xFF" + sep + "\xC3\xA9"},
      {"a\\b" + sep + "c", (kPathSeparator == '\\' ? "a\\b" : "a\\\\b") + sep + "c"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendDisplayPath(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// The tree check skips the rules of Joliet, Rock Ridge and UDF for plain
// names: the rules must agree that such a name is fine.
TEST(CheckPlainNames, PlainNamesHaveNoFindingOutsideIso9660) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"readme.txt", true},
      {"With Space (1) & more!~", true},
      {std::string(64, 'x'), true},
      {std::string(65, 'x'), false},
      {"a*b", false},
      {"a:b", false},
      {"a;1", false},
      {"what?", false},
      {"back\\slash", false},
      {"ctl\x01", false},
      {"del\x7F", false},
      {"\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPlainName(c.name), c.plain) << c.name;
    if (!c.plain) continue;
    for (const DiscFormat f :
         {DiscFormat::Joliet, DiscFormat::JolietLong, DiscFormat::RockRidge, DiscFormat::Udf}) {
      for (const EntryKind k : {EntryKind::FileEntry, EntryKind::DirectoryEntry})
        EXPECT_TRUE(checkEntryName(f, k, c.name).empty()) << c.name << " " << formatName(f);
    }
  }
}

}  // namespace
}  // namespace nmguard
