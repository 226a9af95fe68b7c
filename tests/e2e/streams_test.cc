// End-to-end tests of where the output goes: a pseudo-terminal in a UTF-8
// and in the C locale, each stream on its own, and streams that cannot be
// written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "expected.h"
#include "fixture.h"
#include "progress_fixture.h"

namespace e2e {
namespace {

// The two kinds of terminal the program must tell apart.
const struct {
  const char* locale;
  Target target;
} kTerminals[] = {
    {"C.UTF-8", Target::Utf8Terminal},
    {"C", Target::OtherTerminal},
};

RunOptions onTerminal(const char* locale, bool stdoutThere = true, bool stderrThere = true) {
  RunOptions options;
  options.locale = locale;
  options.stdoutOnTerminal = stdoutThere;
  options.stderrOnTerminal = stderrThere;
  return options;
}

TEST(Terminal, TheReportIsInTheTerminalsCharacterSet) {
  if (gVariant.windows)
    GTEST_SKIP() << "a pseudo-terminal is a console under Wine, which cannot be captured; "
                    "ConsoleText unit tests";
  TempTree tree;
  tree.file("bad", 1000);
  Report r;
  r.startPath = tree.root();
  r.files = 1;
  r.badFiles = 1;
  r.figures = {"1000", "0.977", "0.001", "  0.00", "  0.00", "  0.00"};
  for (const auto& t : kTerminals) {
    SCOPED_TRACE(t.locale);
    const RunResult got = run({tree.root(), "1"}, onTerminal(t.locale));
    EXPECT_EQ(got.terminal,
              reportWithLines(r, invalidLines({tree.root() + "/bad"}, t.target), t.target));
    EXPECT_EQ(got.out + got.err, "");
    EXPECT_EQ(got.status, 0);
  }
}

TEST(Terminal, EachStreamIsJudgedOnItsOwn) {
  if (gVariant.windows)
    GTEST_SKIP() << "a pseudo-terminal is a console under Wine, which cannot be captured; "
                    "ConsoleText unit tests";
  TempTree tree;
  const std::string name = "red\x1b[31m";
  tree.file(name);
  Report r;
  r.startPath = tree.root();
  r.files = 1;
  r.badFiles = 1;
  const std::string raw = tree.root() + "/" + name;
  const std::string shown = tree.root() + "/red?[31m";
  {
    SCOPED_TRACE("standard output on the terminal");
    const RunResult got = run({tree.root(), "1"}, onTerminal("C.UTF-8", true, false));
    EXPECT_EQ(got.terminal, report(r, Target::Utf8Terminal));
    EXPECT_EQ(got.err, invalidLines({raw}));
    EXPECT_EQ(got.status, 0);
  }
  {
    SCOPED_TRACE("standard error on the terminal");
    const RunResult got = run({tree.root(), "1"}, onTerminal("C.UTF-8", false, true));
    EXPECT_EQ(got.out, report(r));
    EXPECT_EQ(got.terminal, invalidLines({shown}, Target::Utf8Terminal));
    EXPECT_EQ(got.status, 0);
  }
}

TEST(Terminal, ControlCharactersInNamesShowAsQuestionMarks) {
  if (gVariant.windows)
    GTEST_SKIP() << "a pseudo-terminal is a console under Wine, which cannot be captured; "
                    "ConsoleText unit tests";
  // Each name with how a UTF-8 terminal and a C-locale terminal show it.
  const struct {
    std::string name;
    std::string utf8;
    std::string other;
  } names[] = {
      {"esc\x1b]0;pwned\x07title", "esc?]0;pwned?title", "esc?]0;pwned?title"},
      {"c1\xC2\x9B"
       "2J",
       "c1?2J", "c1\xC2?2J"},
      {"new\nline", "new?line", "new?line"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       "Gr\xC3\xB6\xC3\x9F"
       "e",
       "Gr\xC3\xB6\xC3?e"},
      {"old\x94name", "old?name", "old?name"},
  };
  TempTree tree;
  const std::string startName = "start\x1b[2J\x7f";
  tree.dir(startName);
  const std::string start = tree.path(startName);
  const std::string shownStart = tree.root() + "/start?[2J?";
  // The program lists in byte order of the names as they are.
  std::map<std::string, const std::string* [2]> byName;
  for (const auto& n : names) {
    tree.file(startName + "/" + n.name);
    byName[n.name][0] = &n.utf8;
    byName[n.name][1] = &n.other;
  }
  Report r;
  r.files = static_cast<int>(byName.size());
  r.badFiles = r.files;
  for (std::size_t k = 0; k < std::size(kTerminals); ++k) {
    const auto& t = kTerminals[k];
    SCOPED_TRACE(t.locale);
    std::vector<std::string> lines;
    for (const auto& [name, shown] : byName)
      lines.push_back(shownStart + "/" + *shown[k]);
    r.startPath = shownStart;
    const RunResult got = run({start, "1"}, onTerminal(t.locale));
    EXPECT_EQ(got.terminal, reportWithLines(r, invalidLines(lines, t.target), t.target));
    EXPECT_EQ(got.out + got.err, "");
    EXPECT_EQ(got.status, 0);
    const RunResult missing = run({start + "\x9B", "1"}, onTerminal(t.locale));
    EXPECT_EQ(missing.terminal, errStartDir(shownStart + "?", t.target));
    EXPECT_EQ(missing.status, 3);
  }
  SCOPED_TRACE("into pipes");
  std::vector<std::string> lines;
  for (const auto& [name, shown] : byName)
    lines.push_back(start + "/" + name);
  r.startPath = start;
  expectRun(run({start, "1"}), report(r), invalidLines(lines), 0);
  expectRun(run({start + "\x9B", "1"}), "", errStartDir(start + "\x9B"), 3);
}

TEST(Terminal, TheUnreadableDirectoryWarningShowsControlCharactersAsQuestionMarks) {
  if (gVariant.windows)
    GTEST_SKIP() << "a pseudo-terminal is a console under Wine, which cannot be captured; "
                    "ConsoleText unit tests";
  TempTree tree;
  const std::string name = "locked\x1b[8m";
  tree.dir(name);
  ASSERT_EQ(chmod(tree.path(name).c_str(), 0), 0);
  Report r;
  r.startPath = tree.root();
  r.directories = 2;
  r.badDirectories = 1;
  const std::string shown = tree.root() + "/locked?[8m";
  RunOptions options = onTerminal("C.UTF-8");
  options.asUnprivilegedUser = true;
  const RunResult got = run({tree.root(), "1", "/s"}, options);
  EXPECT_EQ(got.terminal,
            reportWithLines(r,
                            invalidLines({shown}, Target::Utf8Terminal) +
                                warnUnreadable(shown, std::strerror(EACCES), Target::Utf8Terminal),
                            Target::Utf8Terminal));
  EXPECT_EQ(got.status, 2);
}

TEST(Terminal, ASignalThatEndsTheProgramErasesTheProgressLineFirst) {
  if (gVariant.windows)
    GTEST_SKIP() << "a pseudo-terminal is a console under Wine, which cannot be captured";
  TempTree tree(slowWalkBase());
  const std::string start = makeSlowWalk(tree);
  // A terminal that takes cursor control, whatever the test runs under.
  const TerminalType xterm("xterm");
  const std::string progress = text(pick("Zählen: ", "Counting: "), Target::Utf8Terminal);
  const struct {
    const char* label;
    std::vector<int> ignored;
    std::vector<int> sent;
    int endedBy;
  } cases[] = {
      {"SIGINT", {}, {SIGINT}, SIGINT},
      {"SIGTERM", {}, {SIGTERM}, SIGTERM},
      {"SIGHUP", {}, {SIGHUP}, SIGHUP},
      // Under nohup the run goes on through SIGHUP, until SIGTERM ends it.
      {"SIGHUP ignored from the start", {SIGHUP}, {SIGHUP, SIGTERM}, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options = onTerminal("C.UTF-8", false, true);
    options.signalAfter = progress;
    options.signals = c.sent;
    options.ignoredSignals = c.ignored;
    const RunResult got = run({start, "1", "/s"}, options);
    ASSERT_NE(got.terminal.find(progress), std::string::npos)
        << "the walk ended before its progress line showed: make it slower";
    EXPECT_EQ(got.signal, c.endedBy) << "exit status " << got.status;
    // Whatever was drawn last, the line is left empty, with the cursor at
    // its start.
    EXPECT_EQ(got.terminal.substr(got.terminal.rfind('\r')), "\r\x1b[K");
  }
}

TEST(WriteFailure, AStreamThatCannotBeWrittenEndsTheRunWithStatus2) {
  TempTree tree;
  tree.dir("names");
  tree.file("names/bad");
  tree.file("names/worse");
  tree.dir("clean");
  tree.file("clean/GOOD.TXT");
  Report named;
  named.startPath = tree.path("names");
  named.files = 2;
  named.badFiles = 2;
  Report clean;
  clean.startPath = tree.path("clean");
  clean.files = 1;
  const std::string lines = invalidLines({tree.path("names/bad"), tree.path("names/worse")});
  const std::string full = std::strerror(ENOSPC);
  const struct {
    const char* label;
    std::vector<std::string> args;
    bool stdoutFull;
    bool stderrFull;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      // The walk goes on without its lines, so the counts stay right.
      {"names lost", {named.startPath, "1"}, false, true, report(named), "", 2},
      {"report lost", {named.startPath, "1"}, true, false, "", lines + errWrite(full), 2},
      {"both lost", {named.startPath, "1"}, true, true, "", "", 2},
      {"usage lost", {}, false, true, "", "", 2},
      {"start error lost", {tree.path("none"), "1"}, false, true, "", "", 2},
      {"level error lost", {named.startPath, "7"}, false, true, "", "", 2},
      // Nothing was written to the full stream, so nothing failed.
      {"no names to lose", {clean.startPath, "1"}, false, true, report(clean), "", 0},
      {"no report to lose",
       {tree.path("none"), "1"},
       true,
       false,
       "",
       errStartDir(tree.path("none")),
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    if (c.stdoutFull) options.stdoutPath = "/dev/full";
    if (c.stderrFull) options.stderrPath = "/dev/full";
    expectRun(run(c.args, options), c.out, c.err, c.status);
  }
}

}  // namespace
}  // namespace e2e
