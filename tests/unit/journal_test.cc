#include "check/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nmguard {
namespace {

std::vector<JournalStep> twoSteps() {
  return {
      {"odd?dir/new\nline%", "odd?dir/new_line_", false, {2049, 77}},
      {"odd?dir", "odd_dir", true, {2049, 18446744073709551615ULL}},
  };
}

// A run of the two steps: the first renamed, the second refused, finished.
std::string finishedRun() {
  JournalWriter w;
  std::string text = w.plan("/tmp/tree\twith tab", twoSteps());
  text += w.begun(0);
  text += w.done(0);
  text += w.begun(1);
  text += w.notDone(1, "Permission denied");
  text += w.finished(1, 1);
  return text;
}

TEST(Journal, ReadsBackWhatWasWritten) {
  Journal j;
  ASSERT_EQ(readJournal(finishedRun(), j), "");
  EXPECT_EQ(j.tree, "/tmp/tree\twith tab");
  ASSERT_EQ(j.steps.size(), 2U);
  const std::vector<JournalStep> want = twoSteps();
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(j.steps[i].from, want[i].from) << "step " << i;
    EXPECT_EQ(j.steps[i].to, want[i].to) << "step " << i;
    EXPECT_EQ(j.steps[i].directory, want[i].directory) << "step " << i;
    EXPECT_EQ(j.steps[i].identity, want[i].identity) << "step " << i;
  }
  EXPECT_EQ(j.states, (std::vector<StepState>{StepState::Done, StepState::NotDone}));
  EXPECT_TRUE(j.finished);
  // Control bytes and '%' are escaped, so that every record is one line.
  EXPECT_NE(finishedRun().find("new%0Aline%25"), std::string::npos);
}

// A run stopped at each point a crash can come: every one is a journal to
// undo from, each step's state as far as the marks go.
TEST(Journal, ARunStoppedAnywhereBetweenLinesIsRead) {
  JournalWriter w;
  const std::string plan = w.plan("/t", twoSteps());
  const std::string begun0 = w.begun(0);
  const std::string done0 = w.done(0);
  const std::string begun1 = w.begun(1);
  const struct {
    std::string text;
    std::vector<StepState> states;
    const char* label;
  } cases[] = {
      {plan, {StepState::NotBegun, StepState::NotBegun}, "after the plan"},
      {plan + begun0, {StepState::Begun, StepState::NotBegun}, "after a begun mark"},
      {plan + begun0 + done0, {StepState::Done, StepState::NotBegun}, "after a done mark"},
      {plan + begun0 + done0 + begun1, {StepState::Done, StepState::Begun}, "the second begun"},
  };
  for (const auto& c : cases) {
    Journal j;
    EXPECT_EQ(readJournal(c.text, j), "") << "case: " << c.label;
    EXPECT_EQ(j.states, c.states) << "case: " << c.label;
    EXPECT_FALSE(j.finished) << "case: " << c.label;
  }
}

// Lines of a journal, each with its end.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += l;
  return out;
}

TEST(Journal, ABrokenJournalIsRefusedSayingWhere) {
  const std::string good = finishedRun();
  const std::vector<std::string> lines = linesOf(good);
  ASSERT_EQ(lines.size(), 10U);
  std::vector<std::string> swapped = lines;
  std::swap(swapped[7], swapped[8]);
  std::vector<std::string> withoutStep = lines;
  withoutStep.erase(withoutStep.begin() + 3);
  std::string renamedTarget = good;
  renamedTarget.replace(renamedTarget.find("odd_dir"), 7, "odd_dix");
  // A journal whose lines were rewritten with checksums that match, but in
  // an order no run writes.
  JournalWriter w;
  std::string doneFirst = w.plan("/t", twoSteps());
  doneFirst += w.done(0);
  JournalWriter w2;
  std::string skipsBack = w2.plan("/t", twoSteps());
  skipsBack += w2.begun(1);
  skipsBack += w2.notDone(1, "x");
  skipsBack += w2.begun(0);
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"", "it is not a journal of nmguard-check renames"},
      {"a list of renames\n", "it is not a journal of nmguard-check renames"},
      {good.substr(0, good.size() - 5), "it ends inside line 10 (cut short)"},
      {joinedLines({lines[0], lines[1], lines[2]}), "it ends before its plan does (cut short)"},
      {renamedTarget, "line 4 does not match its checksum (changed, or a line before it left out)"},
      {joinedLines(swapped),
       "line 8 does not match its checksum (changed, or a line before it left out)"},
      {joinedLines(withoutStep),
       "line 4 does not match its checksum (changed, or a line before it left out)"},
      {doneFirst, "line 6 is not what the journal holds there"},
      {skipsBack, "line 8 is not what the journal holds there"},
  };
  for (const auto& c : cases) {
    Journal j;
    EXPECT_EQ(readJournal(c.text, j), c.reason) << "journal:\n" << c.text;
  }
}

}  // namespace
}  // namespace nmguard
