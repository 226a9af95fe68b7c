// Reading a checked tree's findings in path order (byte order of the
// paths), which is how every report lists them: each directory's entries
// in order, a subdirectory's whole subtree where its path sorts among
// them ("d.txt" and "d-1" before "d/x"). One walk of the kept directories,
// no sorting of paths. A cursor is used by one thread; several may read
// the same tree at once.
#ifndef NMGUARD_CHECK_ENGINE_PATH_ORDER_H_
#define NMGUARD_CHECK_ENGINE_PATH_ORDER_H_

#include <cstddef>
#include <vector>

#include "check/engine/findings.h"
#include "check/engine/tree_check.h"
#include "rules/disc_formats.h"

namespace nmguard {

// Reads the findings of the selected formats an entry at a time, each
// format's in their stored order.
class EntryFindingsCursor {
 public:
  EntryFindingsCursor(const CheckedTree& tree, std::vector<DiscFormat> formats);

  // Moves to the next entry with a finding in any selected format; returns
  // false when all were read.
  bool next();

  const CheckedDirectory& directory() const { return *directory_; }
  std::size_t entry() const { return entry_; }
  // Returns the entry's findings in `format` (empty when it has none).
  const std::vector<StoredFinding>& findings(DiscFormat format) const {
    return found_[static_cast<std::size_t>(format)];
  }
  // Returns where the entry's findings in `format` end in the directory's
  // stream of that format (findingsOf), and where they begin.
  std::size_t streamEnd(DiscFormat format) const { return ends_[static_cast<std::size_t>(format)]; }
  std::size_t streamBegin(DiscFormat format) const {
    return begins_[static_cast<std::size_t>(format)];
  }

 private:
  struct Frame {
    const CheckedDirectory* dir;
    std::size_t subtree;
    FindingStream streams[kDiscFormatCount];
  };
  void push(const CheckedDirectory& dir);

  const CheckedTree& tree_;
  std::vector<DiscFormat> formats_;
  std::vector<Frame> stack_;
  const CheckedDirectory* directory_ = nullptr;
  std::size_t entry_ = 0;
  std::vector<StoredFinding> found_[kDiscFormatCount];
  std::size_t begins_[kDiscFormatCount] = {};
  std::size_t ends_[kDiscFormatCount] = {};
};

// Findings of one directory that come one after another in path order.
struct FindingRun {
  const CheckedDirectory* directory = nullptr;
  std::size_t begin = 0;  // offsets in the directory's findingsOf the format, read with readFinding
  std::size_t end = 0;
  std::size_t count = 0;  // findings in the run
};

// Reads the findings of one format a run at a time, for work that is
// handed out in pieces.
class FindingRunCursor {
 public:
  FindingRunCursor(const CheckedTree& tree, DiscFormat format)
      : entries_(tree, {format}), format_(format) {}

  // Puts the next run of at most `maxCount` (> 0) findings into `run`, or
  // more where one entry's findings go past it (they stay in one run);
  // returns false when all were read.
  bool next(FindingRun& run, std::size_t maxCount);

 private:
  EntryFindingsCursor entries_;
  DiscFormat format_;
  bool started_ = false;
  bool pending_ = false;  // entries_ stands on an entry not yet in a run
};

}  // namespace nmguard

#endif  // NMGUARD_CHECK_ENGINE_PATH_ORDER_H_
