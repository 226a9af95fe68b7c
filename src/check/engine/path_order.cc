#include "check/engine/path_order.h"

#include <limits>
#include <utility>

namespace nmguard {

EntryFindingsCursor::EntryFindingsCursor(const CheckedTree& tree, std::vector<DiscFormat> formats)
    : tree_(tree), formats_(std::move(formats)) {
  if (!tree.listed.empty()) push(*tree.listed.front());
}

void EntryFindingsCursor::push(const CheckedDirectory& dir) {
  stack_.push_back(Frame{&dir, 0, {}});
  Frame& frame = stack_.back();
  for (const DiscFormat format : formats_)
    frame.streams[static_cast<std::size_t>(format)].reset(dir.findingsOf(format));
}

bool EntryFindingsCursor::next() {
  for (std::vector<StoredFinding>& found : found_)
    found.clear();
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    const CheckedDirectory& dir = *frame.dir;
    // A subtree goes before the first entry whose name is past it.
    const std::size_t bound = frame.subtree < dir.subtrees.size()
                                  ? dir.subtrees[frame.subtree].position
                                  : std::numeric_limits<std::size_t>::max();
    std::uint64_t entry = UINT64_MAX;
    for (const DiscFormat format : formats_) {
      const std::uint64_t e = frame.streams[static_cast<std::size_t>(format)].nextEntry();
      if (e < entry) entry = e;
    }
    if (entry < bound) {
      directory_ = &dir;
      entry_ = static_cast<std::size_t>(entry);
      for (const DiscFormat format : formats_) {
        const auto fi = static_cast<std::size_t>(format);
        FindingStream& s = frame.streams[fi];
        begins_[fi] = s.offset();
        for (; !s.done() && s.head().entry == entry; s.advance())
          found_[fi].push_back(s.head());
        ends_[fi] = s.offset();
      }
      return true;
    }
    if (frame.subtree < dir.subtrees.size()) {
      const CheckedDirectory::Subtree s = dir.subtrees[frame.subtree++];
      // `frame` is not used past a push, which may move it.
      if (s.directory != CheckedDirectory::kNotEntered) push(*tree_.listed[s.directory]);
      continue;
    }
    stack_.pop_back();
  }
  return false;
}

bool FindingRunCursor::next(FindingRun& run, std::size_t maxCount) {
  if (!started_) {
    started_ = true;
    pending_ = entries_.next();
  }
  if (!pending_) return false;
  run = {&entries_.directory(), entries_.streamBegin(format_), entries_.streamEnd(format_),
         entries_.findings(format_).size()};
  // An entry's findings stay in one run: what a format does to an entry is
  // read from all of them together. Consecutive entries of one directory
  // are consecutive in its stream, whatever subtrees without findings lie
  // between them.
  while ((pending_ = entries_.next())) {
    if (&entries_.directory() != run.directory || run.count >= maxCount) break;
    run.end = entries_.streamEnd(format_);
    run.count += entries_.findings(format_).size();
  }
  return true;
}

}  // namespace nmguard
