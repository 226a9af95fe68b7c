#include "rules/glob.h"

#include <gtest/gtest.h>

namespace nmguard {
namespace {

TEST(Glob, MatchesAsTheShellDoes) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"abc", "abc", true},
      {"abc", "abcd", false},
      {"abc", "ab", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything/at/all", true},
      {"*.o", "main.o", true},
      {"*.o", "main.c", false},
      {"*.o", "dir/main.o", true},  // a star crosses '/', as the writers' -m does
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"**x", "x", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?", "\xC3\xB6", true},    // one character, two bytes
      {"??", "\xC3\xB6", false},  // not two
      {"?", "\xFF", true},        // a byte that is not UTF-8 is one character
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]", "d", true},
      {"[^a-c]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[\xC3\xA4-\xC3\xB6]", "\xC3\xB6", true},
      {"[\xC3\xA4-\xC3\xB6]", "\xC3\xBC", false},
      {"[abc", "[abc", true},  // unterminated: the bracket is itself
      {"[abc", "a", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
      {".git", ".git", true},
      {".*", ".hidden", true},
      {".*", "visible", false},
      {"*/.git", "src/.git", true},
      {"*/.git", ".git", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(globMatches(c.pattern, c.text), c.matches)
        << "pattern '" << c.pattern << "', text '" << c.text << "'";
  }
}

TEST(Glob, PathPatternsKeepWildcardsWithinAComponent) {
  // The writers match a pattern with a slash against a path this way.
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"a/b", "a/b", true},         {"a/*", "a/b", true},
      {"a/*", "a/b/c", false},  // a star stays in its component
      {"*/b", "a/b", true},         {"*/b", "x/a/b", false},
      {"*/*/b", "x/a/b", true},     {"a?b", "a/b", false},  // nor does '?'
      {"a[/]b", "a/b", false},                              // nor a set
      {"a*.txt", "a/b.txt", false}, {"a/*.txt", "a/b.txt", true},
      {"*", "a/b", false},          {"*a*", "xa/y", false},
      {"*/.git", "src/.git", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(globMatches(c.pattern, c.text, GlobSlash::Separator), c.matches)
        << "pattern '" << c.pattern << "', path '" << c.text << "'";
  }
}

TEST(Glob, ManyStarsStayFast) {
  // Backtracking to every star would take ages on this; to the last star
  // only, it is quick.
  const std::string text(2000, 'a');
  EXPECT_FALSE(globMatches("*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(globMatches("*a*a*a*a*a*a*a*a*a*a*", text));
}

}  // namespace
}  // namespace nmguard
