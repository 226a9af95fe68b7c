// Carrying out a rename plan with a journal, and undoing it from the
// journal. Single-threaded: the renames run one after the other, each
// recorded on the disk before and after it happens.
#ifndef NMGUARD_CHECK_APPLY_H_
#define NMGUARD_CHECK_APPLY_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "check/fix.h"
#include "check/journal.h"
#include "check/report.h"

namespace nmguard {

// Points at which a test may stop a run as a crash would: each returns
// false to end the run there, writing nothing more.
struct ApplyHooks {
  std::function<bool(std::size_t step)> beforeRename;  // its "begun" line is on the disk
  std::function<bool(std::size_t step)> afterRename;   // renamed or not, before its mark
};

// Returns the path of the journal to write when none is given: a name with
// the local date and time, in the current directory.
std::string defaultJournalPath();

// Puts into `steps` the plan's steps below the tree at `root` (as walked)
// with the identity of each entry; returns the empty string, or why not
// (an entry the plan names is gone), naming the path.
std::string identifySteps(const std::string& root, const RenamePlan& plan,
                          std::vector<JournalStep>& steps);

// Carries out `steps` below the tree at `root` (as walked; `shown` as the
// report names it), recording them in a new journal at `journalPath`,
// which must lie outside the tree. Each rename refuses to replace an
// entry; one refused or failed is reported on `err` and the run goes on.
// Writes the outcome and how to undo it to `out`. Returns 0 when every
// step renamed, 2 otherwise (the journal could not be made or written, a
// step not renamed).
int applySteps(const std::string& root, const std::string& shown,
               const std::vector<JournalStep>& steps, const std::string& journalPath,
               CheckOutput& out, CheckOutput& err, const ApplyHooks& hooks = {});

// Reverses, newest first, every rename the journal at `journalPath`
// records as done or begun that did happen (an entry of the recorded
// identity at its new path), each refusing to replace an entry. Nothing is
// renamed when the journal is broken. Returns 0 when every rename that
// happened is reversed, 2 otherwise.
int undoJournal(const std::string& journalPath, CheckOutput& out, CheckOutput& err);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_APPLY_H_
