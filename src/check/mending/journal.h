// The journal of a rename run: the plan, written before the first rename,
// then a line before and after each rename, so that a run stopped at any
// moment can be undone exactly. Pure text functions; writing it to the
// disk is the caller's.
//
// Format (version 2), one record a line, fields separated by a tab, each
// line ending in a tab and the CRC-32 (8 lower-case hex digits) of the
// previous line's checksum followed by this line up to that tab, so that a
// line changed, left out or moved breaks the chain:
//   nmguard-check rename journal 2
//   tree     PATH  ID                  the tree's absolute path, its identity
//   step     N  file|dir  PARENT  ID  FROM  TO   (N from 1, in run order;
//            FROM and TO '/'-joined below the tree, in one directory;
//            PARENT that directory's identity, ID the entry's)
//   planned  COUNT                     the last step line
//   begun    N                         before step N's rename
//   done     N  [ID]                   after it renamed, with the identity
//                                      it has under its new name
//   not-done N  REASON                 after it did not
//   finished RENAMED  NOT-RENAMED      the run's end
// Identities are identityText's. Paths and reasons have every byte below
// 0x20, 0x7F and '%' written as '%' and two upper-case hex digits; other
// bytes are as they are.
//
// The file's room is reserved before the plan is written (marksAtMost
// says how much the marks take), so a run never stops for want of room
// halfway through its marks; room not yet written reads as zero bytes. A
// journal that ends inside its last line after the plan did not write that
// line; one whose plan is not all there (no byte, or zero bytes after part
// of it) is of a run that stopped before it renamed anything.
#ifndef NMGUARD_CHECK_MENDING_JOURNAL_H_
#define NMGUARD_CHECK_MENDING_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/renaming.h"

namespace nmguard {

struct JournalStep {
  std::string from;  // below the tree, '/'-joined, as it is when the step runs
  std::string to;    // the same directory, the new name
  bool directory = false;
  EntryIdentity parent;    // of the directory holding the entry
  EntryIdentity identity;  // of the entry renamed
};

enum class StepState {
  NotBegun,
  Begun,    // begun and not marked: it may or may not have renamed
  Done,     // renamed
  NotDone,  // refused or failed: nothing renamed
};

struct Journal {
  // False for a run that stopped before its plan was on the disk: then it
  // renamed nothing, and nothing else is filled in.
  bool planWritten = false;
  std::string tree;
  EntryIdentity treeIdentity;
  std::vector<JournalStep> steps;
  std::vector<StepState> states;  // one per step
  // One per step: the identity under the new name when its done mark says.
  std::vector<std::optional<EntryIdentity>> renamedAs;
  bool finished = false;
};

// Makes the journal's lines, each chained to the one before.
class JournalWriter {
 public:
  // Returns the first line through "planned".
  std::string plan(const std::string& tree, const EntryIdentity& treeIdentity,
                   const std::vector<JournalStep>& steps);
  // The most bytes that the lines after the plan can take.
  std::uint64_t marksAtMost() const { return marksAtMost_; }
  // Each returns one line for step `step` (from 0). The identity goes into
  // the done mark when it fits the room kept for it; a reason is cut to
  // the room kept for it.
  std::string begun(std::size_t step);
  std::string done(std::size_t step, const EntryIdentity& renamedAs);
  std::string notDone(std::size_t step, std::string_view reason);
  // Returns the last line of a run that ended.
  std::string finished(std::size_t renamed, std::size_t notRenamed);

 private:
  std::string line(std::string content);
  std::string last_;                       // the previous line's checksum
  std::vector<std::size_t> identityRoom_;  // per step
  std::uint64_t marksAtMost_ = 0;
};

// Reads a journal. Returns the empty string and fills `out`, or returns
// why the journal cannot be trusted (which line is broken or out of place,
// or asks for a rename that is not one name to another in one directory
// below the tree), `out` then unspecified.
std::string readJournal(std::string_view text, Journal& out);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_MENDING_JOURNAL_H_
