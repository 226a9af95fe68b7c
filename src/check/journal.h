// The journal of a rename run: the plan, written before the first rename,
// then a line before and after each rename, so that a run stopped at any
// moment can be undone exactly. Pure text functions; writing it to the
// disk is the caller's.
//
// Format (version 1), one record a line, fields separated by a tab, each
// line ending in a tab and the CRC-32 (8 lower-case hex digits) of the
// previous line's checksum followed by this line up to that tab, so that a
// line changed, left out, moved or cut short breaks the chain:
//   nmguard-check rename journal 1
//   tree     PATH                      the tree's absolute path
//   step     N  file|dir  DEV:INDEX  FROM  TO   (N from 1, in run order;
//            FROM and TO '/'-joined below the tree; DEV:INDEX the entry's
//            identity, decimal)
//   planned  COUNT                     the last step line
//   begun    N                         before step N's rename
//   done     N                         after it renamed
//   not-done N  REASON                 after it did not
//   finished RENAMED  NOT-RENAMED      the run's end
// Paths and reasons have every byte below 0x20, 0x7F and '%' written as
// '%' and two upper-case hex digits; other bytes are as they are.
#ifndef NMGUARD_CHECK_JOURNAL_H_
#define NMGUARD_CHECK_JOURNAL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scan/renaming.h"

namespace nmguard {

struct JournalStep {
  std::string from;  // below the tree, '/'-joined, as it is when the step runs
  std::string to;
  bool directory = false;
  EntryIdentity identity;  // of the entry renamed
};

enum class StepState {
  NotBegun,
  Begun,    // begun and not marked: it may or may not have renamed
  Done,     // renamed
  NotDone,  // refused or failed: nothing renamed
};

struct Journal {
  std::string tree;
  std::vector<JournalStep> steps;
  std::vector<StepState> states;  // one per step
  bool finished = false;
};

// Makes the journal's lines, each chained to the one before.
class JournalWriter {
 public:
  // Returns the first line through "planned".
  std::string plan(const std::string& tree, const std::vector<JournalStep>& steps);
  // Each returns one line for step `step` (from 0).
  std::string begun(std::size_t step);
  std::string done(std::size_t step);
  std::string notDone(std::size_t step, std::string_view reason);
  // Returns the last line of a run that ended.
  std::string finished(std::size_t renamed, std::size_t notRenamed);

 private:
  std::string line(std::string content);
  std::string last_;  // the previous line's checksum
};

// Reads a journal. Returns the empty string and fills `out`, or returns
// why the journal cannot be trusted (which line is broken or out of
// place), `out` then unspecified.
std::string readJournal(std::string_view text, Journal& out);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_JOURNAL_H_
