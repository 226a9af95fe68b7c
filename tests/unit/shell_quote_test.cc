// Tests of the shell quoting of names and paths: the forms GNU ls writes with
// --quoting-style=shell-escape (each expected form below is what ls 9.1 wrote
// for a file of that name in C.UTF-8, but for the two where ls strays from
// its own form), and what shells make of them.
#include "texts/shell_quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace nmguard {
namespace {

struct QuoteCase {
  const char* what;
  std::string_view text;
  std::string_view quoted;
};

std::string quoted(std::string_view text) {
  std::string out;
  appendShellQuoted(out, text);
  return out;
}

void expectQuoted(const QuoteCase* begin, const QuoteCase* end) {
  for (const QuoteCase* c = begin; c != end; ++c)
    EXPECT_EQ(quoted(c->text), c->quoted) << c->what;
}

TEST(ShellQuote, LeavesTextOfSafeCharactersAsItIs) {
  const QuoteCase cases[] = {
      {"letters and digits", "Report2024", "Report2024"},
      {"every safe punctuation", "a%b+c,d-e.f/g:h@i]j_k", "a%b+c,d-e.f/g:h@i]j_k"},
      {"a path", "/srv/disc/DATA/file.txt", "/srv/disc/DATA/file.txt"},
      {"leading dash", "-rf", "-rf"},
      {"a single safe character", "%", "%"},
      {"tilde not first", "x~", "x~"},
      {"hash not first", "x#y", "x#y"},
      {"braces in a word", "a{b,c}d", "a{b,c}d"},
      {"two braces", "{}", "{}"},
      {"umlauts",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"U+00A0, one past the C1 controls",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      {"U+FFFD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"U+FDCF, one before the noncharacters", "\xEF\xB7\x8F", "\xEF\xB7\x8F"},
      {"U+FDF0, one past the noncharacters", "\xEF\xB7\xB0", "\xEF\xB7\xB0"},
      {"U+10FFFD, the last before a noncharacter", "\xF4\x8F\xBF\xBD", "\xF4\x8F\xBF\xBD"},
      {"U+2027, next to the line separator", "\xE2\x80\xA7", "\xE2\x80\xA7"},
  };
  expectQuoted(std::begin(cases), std::end(cases));
}

TEST(ShellQuote, PutsShellSpecialCharactersInSingleQuotes) {
  const QuoteCase cases[] = {
      {"empty", "", "''"},
      {"space", "a b", "'a b'"},
      {"backslash", "a\\b", "'a\\b'"},
      {"double quote", "a\"b", "'a\"b'"},
      {"bang", "a!b", "'a!b'"},
      {"dollar", "a$b", "'a$b'"},
      {"backquote", "a`b", "'a`b'"},
      {"equals", "a=b", "'a=b'"},
      {"caret", "a^b", "'a^b'"},
      {"glob characters", "*?[", "'*?['"},
      {"operators", "a;b&c|d<e>f(g)", "'a;b&c|d<e>f(g)'"},
      {"tilde first", "~x", "'~x'"},
      {"hash first", "#x", "'#x'"},
      {"tilde alone", "~", "'~'"},
      {"open brace alone", "{", "'{'"},
      {"close brace alone", "}", "'}'"},
      {"a path with a space", "My Disc/a b.txt", "'My Disc/a b.txt'"},
      {"non-ASCII in quotes", "\xC3\xB6 x", "'\xC3\xB6 x'"},
  };
  expectQuoted(std::begin(cases), std::end(cases));
}

TEST(ShellQuote, QuotesSingleQuotesAsLsDoes) {
  const QuoteCase cases[] = {
      {"alone", "'", "\"'\""},
      {"in a word", "it's", "\"it's\""},
      {"with a space", "it's a b", "\"it's a b\""},
      {"with non-ASCII", "'\xC3\xB6", "\"'\xC3\xB6\""},
      {"with a leading tilde", "~'", "\"~'\""},
      {"with a leading hash", "#'", "\"#'\""},
      {"with a hash not first", "x'#", "'x'\\''#'"},
      {"with a tilde not first", "x'~", "'x'\\''~'"},
      {"with a brace", "{'", "'{'\\'''"},
      {"with a dollar", "it's $HOME", "'it'\\''s $HOME'"},
      {"with a double quote", "a'b\"c", "'a'\\''b\"c'"},
      {"with a backslash", "'\\", "''\\''\\'"},
      {"with a control character", "x'\ty", "'x'\\'''$'\\t''y'"},
  };
  expectQuoted(std::begin(cases), std::end(cases));
}

TEST(ShellQuote, EscapesControlCharactersAndInvalidBytesOutsideTheQuotes) {
  const QuoteCase cases[] = {
      {"newline inside", "a\nb", "'a'$'\\n''b'"},
      {"tab", "a\tb", "'a'$'\\t''b'"},
      {"carriage return", "a\rb", "'a'$'\\r''b'"},
      {"bell, backspace, vertical tab, form feed", "\a\b\v\f", "''$'\\a\\b\\v\\f'"},
      {"escape", "a\x1B[0mb", "'a'$'\\033''[0mb'"},
      {"U+0001", "\x01", "''$'\\001'"},
      {"U+001F", "x\x1F", "'x'$'\\037'"},
      {"delete",
       "a\x7F"
       "b",
       "'a'$'\\177''b'"},
      {"a run shares one $''", "x\x01\x02y", "'x'$'\\001\\002''y'"},
      {"newline at the end", "a b\n", "'a b'$'\\n'"},
      {"quotes around a newline", "'\n'", "''\\'''$'\\n'\\'''"},
      {"C1 U+0080",
       "a\xC2\x80"
       "b",
       "'a'$'\\302\\200''b'"},
      {"C1 U+009F",
       "a\xC2\x9F"
       "b",
       "'a'$'\\302\\237''b'"},
      {"line separator", "a\xE2\x80\xA8", "'a'$'\\342\\200\\250'"},
      {"paragraph separator", "a\xE2\x80\xA9", "'a'$'\\342\\200\\251'"},
      {"noncharacter U+FDD0", "\xEF\xB7\x90", "''$'\\357\\267\\220'"},
      {"noncharacter U+FDEF", "\xEF\xB7\xAF", "''$'\\357\\267\\257'"},
      {"noncharacter U+FFFE", "\xEF\xBF\xBE", "''$'\\357\\277\\276'"},
      {"noncharacter U+1FFFF", "\xF0\x9F\xBF\xBF", "''$'\\360\\237\\277\\277'"},
      {"noncharacter U+10FFFF", "\xF4\x8F\xBF\xBF", "''$'\\364\\217\\277\\277'"},
      {"a byte that starts nothing",
       "a\xFF"
       "b",
       "'a'$'\\377''b'"},
      {"a lone invalid byte", "\xFF", "''$'\\377'"},
      {"a truncated sequence", "\xC3", "''$'\\303'"},
      {"a truncated sequence before ASCII", "\xE2\x82x", "''$'\\342\\202''x'"},
      {"a stray continuation byte", "\x80", "''$'\\200'"},
      {"overlong",
       "a\xC0\x80"
       "b",
       "'a'$'\\300\\200''b'"},
      {"surrogate",
       "a\xED\xA0\x80"
       "b",
       "'a'$'\\355\\240\\200''b'"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},
      {"valid non-ASCII next to an invalid byte", "\xC3\xB6\xFF", "'\xC3\xB6'$'\\377'"},
      {"escape, quote, escape (ls drops the first $)", "\x01'\x02", "''$'\\001'\\'''$'\\002'"},
      {"letter, escape, quote, escape (ls adds '')", "a\x01'\x02", "'a'$'\\001'\\'''$'\\002'"},
      {"escape, quote at the end", "a\x01'", "'a'$'\\001'\\'''"},
      {"NUL byte", std::string_view("a\0b", 3), "'a'$'\\000''b'"},
      {"digit after an escape",
       "\x01"
       "7",
       "''$'\\001''7'"},
  };
  expectQuoted(std::begin(cases), std::end(cases));
}

TEST(ShellQuote, AppendsToWhatIsThere) {
  std::string out = "see ";
  appendShellQuoted(out, "a b");
  appendShellQuoted(out, "c");
  EXPECT_EQ(out, "see 'a b'c");
}

#ifndef _WIN32
// Puts into `printed` the bytes `shell` prints for `printf %s <word>`.
// Returns false when the shell could not be run or failed.
bool shellPrints(const char* shell, const std::string& word, std::string& printed) {
  const std::string script = testing::TempDir() + "shell_quote_round_trip.sh";
  std::FILE* file = std::fopen(script.c_str(), "wb");
  if (file == nullptr) return false;
  const std::string command = "printf %s " + word + "\n";
  const bool written = std::fwrite(command.data(), 1, command.size(), file) == command.size();
  if (std::fclose(file) != 0 || !written) return false;
  std::FILE* pipe = popen((std::string(shell) + " " + script).c_str(), "r");
  if (pipe == nullptr) return false;
  printed.clear();
  char buffer[256];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    printed.append(buffer, got);
  const int status = pclose(pipe);
  std::remove(script.c_str());
  return status == 0;
}

TEST(ShellQuote, ShellsGiveBackTheBytes) {
  // Without $'...': every POSIX shell reads these.
  const std::string_view plainQuoting[] = {
      "",
      "a b",
      "it's",
      "it's $HOME",
      "a'b\"c",
      "'\\",
      "~x",
      "#x",
      "{",
      "*?[",
      "a;b&c|d<e>f(g)",
      "a`b`",
      "x!y",
      "Gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x98\x80",
  };
  // With $'...', which /bin/sh need not read; bash does.
  const std::string_view escapes[] = {
      "a\nb",
      "'\n'",
      "x\x01\x02y",
      "a\x1B[0mb",
      "a\xFF"
      "b",
      "\xC3",
      "a\xC2\x80"
      "b",
      "\x01'\x02",
      "\x01"
      "7",
      "x'\ty",
      "a b\n",
  };
  for (const std::string_view text : plainQuoting) {
    std::string printed;
    ASSERT_TRUE(shellPrints("/bin/sh", quoted(text), printed)) << quoted(text);
    EXPECT_EQ(printed, text) << "/bin/sh, " << quoted(text);
  }
  const char* const bash = "/bin/bash";
  if (access(bash, X_OK) != 0) GTEST_SKIP() << "no " << bash << " for the $'...' forms";
  for (const std::string_view text : escapes) {
    std::string printed;
    ASSERT_TRUE(shellPrints(bash, quoted(text), printed)) << quoted(text);
    EXPECT_EQ(printed, text) << "bash, " << quoted(text);
  }
}
#endif

}  // namespace
}  // namespace nmguard
