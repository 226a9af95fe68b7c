/*
 * Checks how text is measured in terminal columns and how lines wider than the terminal are
 * broken. Bytes, characters and columns are three different counts, and the first test pins the
 * last of them, in which the second test's widths and breaks are also given. The wrapping cases
 * append to a string that already has text and compare the whole result.
 */
#include "texts/line_wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace nmguard {
namespace {

// In the CJK case six bytes make two characters and four columns, so neither a byte count nor a
// character count would pass.
TEST(DisplayColumns, CountsWhatATerminalShows) {
  const struct {
    const char* label;
    std::string text;
    std::size_t columns;
  } cases[] = {
      {"ASCII", "abc", 3},
      {"precomposed e-acute", "r\xC3\xA9sum\xC3\xA9", 6},
      {"decomposed: the mark takes no column", "re\xCC\x81sume\xCC\x81", 6},
      {"CJK: two each", "\xE6\x97\xA5\xE6\x9C\xAC", 4},
      {"emoji: two", "\xF0\x9F\x98\x80", 2},
      {"a byte that is not UTF-8: one", "a\xFF", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(displayColumns(c.text), c.columns) << "case: " << c.label;
}

// With 45 x at 20 columns the pieces are 20, 14 and 11 long, so the indent takes 6 columns of each
// later piece. In the wide-character case 19 columns are used and the next character needs 2, so
// it moves down whole.
TEST(AppendWrapped, BreaksOnlyWhatIsWiderThanTheTerminal) {
  const std::string indent(kWrapIndent, ' ');
  const struct {
    const char* label;
    std::string text;
    std::size_t columns;
    std::string wrapped;
  } cases[] = {
      {"as wide as the terminal: whole", "0123456789abcdefghij\n", 20, "0123456789abcdefghij\n"},
      {"one past, no space: at the column", "0123456789abcdefghijK\n", 20,
       "0123456789abcdefghij\n" + indent + "K\n"},
      {"at the last space, which goes", "aaaaa bbbbbbbbb cccc dd\n", 20,
       "aaaaa bbbbbbbbb cccc\n" + indent + "dd\n"},
      {"a space too early is not taken", "ab cdefghijklmnopqrstuvwxyz\n", 20,
       "ab cdefghijklmnopqrs\n" + indent + "tuvwxyz\n"},
      {"pieces after the first have the indent's columns less", std::string(45, 'x') + "\n", 20,
       std::string(20, 'x') + "\n" + indent + std::string(14, 'x') + "\n" + indent +
           std::string(11, 'x') + "\n"},
      {"a wide character is never split", "0123456789abcdefghi\xE6\x97\xA5\n", 20,
       "0123456789abcdefghi\n" + indent + "\xE6\x97\xA5\n"},
      {"a mark stays with its letter", "0123456789abcdefghie\xCC\x81x\n", 20,
       "0123456789abcdefghie\xCC\x81\n" + indent + "x\n"},
      {"each line on its own; a last line without its end keeps none",
       "short\n" + std::string(21, 'y'), 20,
       "short\n" + std::string(20, 'y') + "\n" + indent + "y"},
      {"no terminal width: as it is", std::string(30, 'z') + "\n", 0, std::string(30, 'z') + "\n"},
      {"too narrow to indent: as it is", std::string(30, 'z') + "\n", 12,
       std::string(30, 'z') + "\n"},
  };
  for (const auto& c : cases) {
    // Text already in the string must stay in front unchanged and must not count towards the
    // width: a 20-column line after these 7 characters still comes out whole.
    std::string out = "before|";
    appendWrapped(out, c.text, c.columns);
    EXPECT_EQ(out, "before|" + c.wrapped) << "case: " << c.label;
  }
}

}  // namespace
}  // namespace nmguard
