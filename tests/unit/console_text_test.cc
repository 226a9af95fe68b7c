/*
 * Checks how texts, names and finished UTF-8 lines become the UTF-16 that a console receives. Two
 * paths are covered: consoleText fills a format with arguments, shows control characters inside a
 * name as question marks and turns the format's line feeds into CR LF, while consoleLines takes
 * lines already put together and changes their encoding and line ends. On both paths a byte that
 * is not UTF-8 becomes U+FFFD. The tests walk tables of inputs and expected strings, and a failure
 * prints the label of its row.
 */
#include "texts/console_text.h"

#include <gtest/gtest.h>

#include <string>

#include "texts/texts.h"

namespace nmguard {
namespace {

// Lets a case write its arguments in braces; the list's array lives until the caller's full
// expression ends, so the pointer stays valid during the call.
std::u16string shown(const char* format, std::initializer_list<TextArg> args) {
  return consoleText(format, args.begin(), args.size());
}

TEST(ConsoleText, TextsAndNamesBecomeUtf16WithCrLf) {
  // The German texts hold code page 850 letters; on the console they must be
  // the same characters, whatever the console's code page.
  EXPECT_EQ(consoleText(textOf(Edition::German, TextId::MsgInvalidDirs), nullptr, 0).substr(0, 9),
            u"ung\u00FCltige");
  const struct {
    const char* label;
    const char* format;
    std::initializer_list<TextArg> args;
    std::u16string out;
  } cases[] = {
      {"line ends", "a\nb\n", {}, u"a\r\nb\r\n"},
      {"cp850 letters of a text",
       "Gesamtgr\xC3\xB6\xC3\x9F"
       "e %d\n",
       {integerArg(-7)},
       u"Gesamtgr\u00F6\u00DFe -7\r\n"},
      {"name outside code page 850",
       "%s%s%s\n",
       {bytesArg("Z:\\d"), bytesArg("\\"), bytesArg("\xC5\x99\xE2\x82\xAC\xF0\x9F\x98\x80")},
       u"Z:\\d\\\u0159\u20AC\U0001F600\r\n"},
      {"decomposed umlaut stays as it is", "%s", {bytesArg("A\xCC\x88rger")}, u"A\u0308rger"},
      {"replacement of a lone surrogate", "%s", {bytesArg("\xEF\xBF\xBD")}, u"\uFFFD"},
      {"numbers", "%6.2f%%", {realArg(0.0625)}, u"  0.06%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(consoleText(c.format, c.args.begin(), c.args.size()), c.out) << c.label;
  }
}

TEST(ConsoleText, ControlCharactersInNamesShowAsQuestionMarks) {
  // A literal is split after an escape such as \x85 when a hex digit follows, because the escape
  // would otherwise swallow the "b".
  const struct {
    const char* label;
    std::string name;
    std::u16string out;
  } cases[] = {
      {"line feed", "line\nfeed", u"line?feed"},
      {"carriage return", "a\rb", u"a?b"},
      {"escape", "\x1B[2J", u"?[2J"},
      {"tab and delete", "\t\x7F", u"??"},
      {"C1 control",
       "a\xC2\x85"
       "b",
       u"a?b"},
      {"not a control: no-break space",
       "a\xC2\xA0"
       "b",
       u"a\u00A0b"},
      {"not a control: 0xC2 cut short", "a\xC2", u"a\uFFFD"},
  };
  for (const auto& c : cases) {
    // The format's own line feed must still become CR LF while one inside the name becomes a
    // question mark, so replacement has to happen per argument, not on the finished text.
    EXPECT_EQ(shown("[%s]\n", {bytesArg(c.name)}), u"[" + c.out + u"]\r\n") << c.label;
  }
}

// The report of nmguard-check on a console: already UTF-8 with its names
// escaped, so only line ends and the encoding change.
TEST(ConsoleLines, Utf8LinesBecomeUtf16WithCrLf) {
  const struct {
    const char* label;
    std::string in;
    std::u16string out;
  } cases[] = {
      {"empty", "", u""},
      {"no line end", "abc", u"abc"},
      {"line ends, an empty line among them", "a\n\nb\n", u"a\r\n\r\nb\r\n"},
      {"every length of UTF-8", "Tree: Z:\\\xC3\xA4\xC5\x99\xE2\x82\xAC\xF0\x9F\x98\x80\n",
       u"Tree: Z:\\\u00E4\u0159\u20AC\U0001F600\r\n"},
      {"bytes that are not UTF-8", "a\xFF\xC3\n", u"a\uFFFD\uFFFD\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(consoleLines(c.in), c.out) << c.label;
  }
}

}  // namespace
}  // namespace nmguard
