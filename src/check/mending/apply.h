// Carrying out a rename plan with a journal, and undoing it from the
// journal. Single-threaded: the renames run one after the other, each
// recorded on the disk before and after it happens, each within one
// directory of the tree reached from its root (scan/renaming.h).
#ifndef NMGUARD_CHECK_MENDING_APPLY_H_
#define NMGUARD_CHECK_MENDING_APPLY_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "check/mending/journal.h"
#include "check/mending/rename_plan.h"
#include "scan/renaming.h"
#include "texts/stream_output.h"

namespace nmguard {

// Points at which a test may act as a crash or another process would: each
// returns false to end the run there, writing nothing more.
struct ApplyHooks {
  std::function<bool(std::size_t step)> beforeRename;  // its "begun" line is on the disk
  std::function<bool(std::size_t step)> afterRename;   // renamed or not, before its mark
};

// Returns the path of the journal to write when none is given: a name with
// the local date and time, in the current directory.
std::string defaultJournalPath();

// Opens the tree at `path` (as walked; `shown` as the report names it) for
// renaming, taking its lock. Returns true, or false with the reason on
// `err`.
bool openTreeForRenaming(RenameTree& tree, const std::string& path, const std::string& shown,
                         CheckOutput& err);

// Puts into `steps` the plan's steps below `tree` with the identity of each
// entry and of its directory; returns the empty string, or why not (an
// entry the plan names is gone), naming the path.
std::string identifySteps(const RenameTree& tree, const RenamePlan& plan,
                          std::vector<JournalStep>& steps);

// Carries out `steps` below `tree` (opened at `root`; `shown` as the report
// names it), recording them in a new journal at `journalPath`, which must
// lie outside the tree. Each rename renames the entry recorded, in the
// directory recorded, and refuses to replace an entry; one that does not
// run is reported on `err` and the run goes on. The journal's room is
// reserved before anything is renamed. Writes the outcome and how to undo
// it to `out`. Returns 0 when every step renamed, 2 otherwise (the journal
// could not be made, written or was removed, a step not renamed).
int applySteps(const RenameTree& tree, const std::string& root, const std::string& shown,
               const std::vector<JournalStep>& steps, const std::string& journalPath,
               CheckOutput& out, CheckOutput& err, const ApplyHooks& hooks = {});

// Reverses, newest first, every rename the journal at `journalPath`
// records as done or begun that did happen (an entry of the recorded
// identity at its new name, in the directory recorded), each refusing to
// replace an entry, within the tree recorded, whose lock it takes. Nothing
// is renamed when the journal is broken or asks for anything but renames
// within one directory of the tree. A rename marked done whose entry is at
// its old name again was undone already, and is said so. Returns 0 when
// every rename that happened is reversed, 2 otherwise.
int undoJournal(const std::string& journalPath, CheckOutput& out, CheckOutput& err);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_MENDING_APPLY_H_
