#include "check/mending/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nmguard {
namespace {

const EntryIdentity kTree{2, "b1797546172.001158569"};
const EntryIdentity kDir{77, "b1797546172.001158570"};
const EntryIdentity kFile{78, "h1.0a0b0c"};
const EntryIdentity kFileAfter{79, "h1.0a0b0c"};

std::vector<JournalStep> twoSteps() {
  return {
      {"odd?dir/new\nline%", "odd?dir/new_line_", false, kDir, kFile},
      {"odd?dir", "odd_dir", true, kTree, {18446744073709551615ULL, ""}},
  };
}

// A run of the two steps: the first renamed, the second refused, finished.
std::string finishedRun() {
  JournalWriter w;
  std::string text = w.plan("/tmp/tree\twith tab", kTree, twoSteps());
  text += w.begun(0);
  text += w.done(0, kFileAfter);
  text += w.begun(1);
  text += w.notDone(1, "Permission denied");
  text += w.finished(1, 1);
  return text;
}

TEST(Journal, ReadsBackWhatWasWritten) {
  Journal j;
  ASSERT_EQ(readJournal(finishedRun(), j), "");
  EXPECT_TRUE(j.planWritten);
  EXPECT_EQ(j.tree, "/tmp/tree\twith tab");
  EXPECT_EQ(identityText(j.treeIdentity), identityText(kTree));
  ASSERT_EQ(j.steps.size(), 2U);
  const std::vector<JournalStep> want = twoSteps();
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(j.steps[i].from, want[i].from) << "step " << i;
    EXPECT_EQ(j.steps[i].to, want[i].to) << "step " << i;
    EXPECT_EQ(j.steps[i].directory, want[i].directory) << "step " << i;
    EXPECT_EQ(identityText(j.steps[i].parent), identityText(want[i].parent)) << "step " << i;
    EXPECT_EQ(identityText(j.steps[i].identity), identityText(want[i].identity)) << "step " << i;
  }
  EXPECT_EQ(j.states, (std::vector<StepState>{StepState::Done, StepState::NotDone}));
  ASSERT_TRUE(j.renamedAs[0].has_value());
  EXPECT_EQ(identityText(*j.renamedAs[0]), identityText(kFileAfter));
  EXPECT_FALSE(j.renamedAs[1].has_value());
  EXPECT_TRUE(j.finished);
  // Control bytes and '%' are escaped, so that every record is one line.
  EXPECT_NE(finishedRun().find("new%0Aline%25"), std::string::npos);
}

// A run stopped at each point a crash can come: every one is a journal to
// undo from, each step's state as far as the marks go.
TEST(Journal, ARunStoppedAnywhereBetweenLinesIsRead) {
  JournalWriter w;
  const std::string plan = w.plan("/t", kTree, twoSteps());
  const std::string begun0 = w.begun(0);
  const std::string done0 = w.done(0, kFile);
  const std::string begun1 = w.begun(1);
  // The room reserved and not yet written reads as zero bytes; a line cut
  // short (the crash came while it was written) was never written.
  const std::string room(300, '\0');
  const struct {
    std::string text;
    std::vector<StepState> states;
    const char* label;
  } cases[] = {
      {plan, {StepState::NotBegun, StepState::NotBegun}, "after the plan"},
      {plan + begun0, {StepState::Begun, StepState::NotBegun}, "after a begun mark"},
      {plan + begun0 + done0, {StepState::Done, StepState::NotBegun}, "after a done mark"},
      {plan + begun0 + done0 + begun1, {StepState::Done, StepState::Begun}, "the second begun"},
      {plan + begun0 + room, {StepState::Begun, StepState::NotBegun}, "before unwritten room"},
      {plan + begun0 + done0.substr(0, 4),
       {StepState::Begun, StepState::NotBegun},
       "a done mark cut short"},
      {plan + begun0.substr(0, 7) + room,
       {StepState::NotBegun, StepState::NotBegun},
       "a begun mark cut short before unwritten room"},
  };
  for (const auto& c : cases) {
    Journal j;
    EXPECT_EQ(readJournal(c.text, j), "") << "case: " << c.label;
    EXPECT_TRUE(j.planWritten) << "case: " << c.label;
    EXPECT_EQ(j.states, c.states) << "case: " << c.label;
    EXPECT_FALSE(j.finished) << "case: " << c.label;
  }
}

// A run stopped before its plan was all on the disk renamed nothing: its
// journal is empty, unwritten room, or part of the plan before that room.
TEST(Journal, ARunStoppedBeforeItsPlanRenamedNothing) {
  JournalWriter w;
  const std::string plan = w.plan("/t", kTree, twoSteps());
  const std::string room(500, '\0');
  const struct {
    std::string text;
    const char* label;
  } cases[] = {
      {"", "an empty file"},
      {room, "room only"},
      {plan.substr(0, 12) + room, "part of the first line"},
      {plan.substr(0, plan.find("step")) + room, "the lines before the steps"},
      {plan.substr(0, plan.size() - 20) + room, "the plan cut inside its last line"},
  };
  for (const auto& c : cases) {
    Journal j;
    EXPECT_EQ(readJournal(c.text, j), "") << "case: " << c.label;
    EXPECT_FALSE(j.planWritten) << "case: " << c.label;
  }
}

// The room kept for the marks is enough for the longest marks a run can
// write: a begun and a not-done mark with a long reason for each step,
// done marks with an identity as long as fits, and the last line.
TEST(Journal, TheMarksFitTheRoomKeptForThem) {
  JournalWriter w;
  std::vector<JournalStep> steps;
  for (int i = 0; i < 120; ++i)
    steps.push_back(twoSteps()[0]);
  (void)w.plan("/t", kTree, steps);
  std::string marks;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    marks += w.begun(i);
    marks += i % 2 == 0 ? w.notDone(i, std::string(500, '%'))
                        : w.done(i, EntryIdentity{18446744073709551615ULL,
                                                  std::string(kFile.mark.size() + 4, 'm')});
  }
  marks += w.finished(steps.size(), steps.size());
  EXPECT_LE(marks.size(), w.marksAtMost());
  // An identity far longer than the planned one is left out of its mark,
  // which then still fits: the undo looks for the planned identity.
  JournalWriter w2;
  (void)w2.plan("/t", kTree, twoSteps());
  (void)w2.begun(0);
  const std::string done = w2.done(0, EntryIdentity{5, std::string(200, 'm')});
  EXPECT_EQ(done.substr(0, 7), "done\t1\t");
  EXPECT_EQ(done.size(), 7U + 9U);
}

// A journal whose checksums match but which asks for more than renaming
// one name to another in one directory of the tree is refused whole.
TEST(Journal, AStepThatLeavesItsDirectoryIsRefused) {
  const struct {
    const char* from;
    const char* to;
  } cases[] = {
      {"../outside2/moved", "../outside/victim"},
      {"a/x", "b/x"},
      {"a/x", "a/y/x"},
      {"/etc/passwd", "/etc/x"},
      {"a/./x", "a/./y"},
      {"a//x", "a//y"},
      {"a/x", "a/x"},
      {"x", "y/"},
  };
  for (const auto& c : cases) {
    JournalWriter w;
    const std::vector<JournalStep> steps = {{c.from, c.to, false, kDir, kFile}};
    Journal j;
    EXPECT_EQ(readJournal(w.plan("/t", kTree, steps), j),
              "line 3 asks for a rename that is not one name to another in one directory of the "
              "tree")
        << c.from << " -> " << c.to;
  }
  JournalWriter w;
  Journal j;
  EXPECT_EQ(readJournal(w.plan("relative/tree", kTree, twoSteps()), j),
            "line 2 names a tree that is not an absolute path");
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
  std::string doneFirst = w.plan("/t", kTree, twoSteps());
  doneFirst += w.done(0, kFile);
  JournalWriter w2;
  std::string skipsBack = w2.plan("/t", kTree, twoSteps());
  skipsBack += w2.begun(1);
  skipsBack += w2.notDone(1, "x");
  skipsBack += w2.begun(0);
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"a list of renames\n", "it is not a journal of nmguard-check renames"},
      {"nmguard-check rename journal 1\t00000000\n",
       "it is a journal of another version of nmguard-check, which that version undoes"},
      {good.substr(0, good.find("step") + 10), "it ends inside line 3 (cut short)"},
      {joinedLines({lines[0], lines[1], lines[2]}), "it ends before its plan does (cut short)"},
      {good + std::string(10, '\0') + "x", "it holds other bytes after its end (changed)"},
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
