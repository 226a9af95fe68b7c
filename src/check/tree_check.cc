#include "check/tree_check.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "check/directory_check.h"
#include "image/image_plan.h"
#include "rules/glob.h"
#include "scan/dir_listing.h"
#include "scan/parallel_walk.h"

namespace nmguard {
namespace {

std::uint64_t readVarint(std::string_view in, std::size_t& offset) {
  std::uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(in[offset++]);
    v |= std::uint64_t{b & 0x7FU} << shift;
    if (b < 0x80) return v;
  }
}

// The path below the root of a directory the walk calls `path`: what
// follows the start and its separator, '/'-joined whatever the platform's
// separator (which no name may hold).
std::string relativePath(const std::string& start, const std::string& path) {
  std::string rel = path.size() > start.size() ? path.substr(start.size() + 1) : std::string();
  if (kPathSeparator != '/') std::replace(rel.begin(), rel.end(), kPathSeparator, '/');
  return rel;
}

// Whether the exclusion `pattern` leaves out the entry `name` at `path`
// below the start, as the writers' -m reads it: a pattern without a slash
// is matched against every name, one with a slash against the path, where
// no wildcard stands for a slash.
bool excludes(std::string_view pattern, std::string_view name, std::string_view path) {
  if (pattern.find('/') == std::string_view::npos) return globMatches(pattern, name);
  return globMatches(pattern, path, GlobSlash::Separator);
}

class TreeChecker {
 public:
  TreeChecker(CheckedTree& tree, const std::vector<DiscFormat>& formats,
              std::optional<Writer> writer, const TreeSelection& selection)
      : tree_(tree),
        excludes_(selection.excludes),
        plan_(planFor(formats, writer, selection)),
        directories_(formats, plan_),
        selection_(selection) {
    if (selection.followLinks &&
        !resolvePath(tree.start.empty() ? std::string(1, kPathSeparator) : tree.start,
                     resolvedStart_))
      resolvedStart_.clear();
    tree_.findingCounts.assign(kDiscFormatCount, 0);
    tree_.plan = plan_;
    tree_.udf = UdfLayoutAccumulator(directories_.udfOptions());
  }

  // Runs on a walk thread: every check that needs only this listing.
  void prepare(OrderedDirectory& dir) {
    auto result = std::make_unique<CheckedDirectory>();
    result->path = relativePath(tree_.start, dir.path);
    // Left out before anything looks at the listing, so that an excluded
    // directory is not walked either.
    if (!excludes_.empty()) leaveOutExcluded(result->path, dir.listing);
    directories_.check(dir.listing, *result);
    const std::lock_guard<std::mutex> lock(mutex_);
    // A walk node is reused only after it was handed over or dropped, so an
    // older result under the same key is one that will never be asked for.
    pending_[&dir] = std::move(result);
  }

  void visitFiles(const OrderedDirectory& dir, std::string_view path) {
    const DirectoryListing& l = dir.listing;
    // Opened, but not read to its end: what was read is still checked.
    if (l.error != 0) tree_.unreadable.emplace_back(path, l.error);
    tree_.files = saturatingAdd(tree_.files, l.files.size());
    std::unique_ptr<CheckedDirectory> result = take(dir);
    std::uint32_t index = CheckedDirectory::kNotEntered;
    if (result) {
      // A file with several names is stored once, as the writers store it:
      // its data counts where walk order first meets it. Only such files are
      // remembered, so the memory does not grow with the tree's files.
      // A file reached through a link is stored once as well: not at all
      // here when its own name is in the tree too.
      for (const DirectoryListing::LinkedFile& f : l.linkedFiles) {
        if (linkedSeen_.insert(f.identity).second &&
            !(f.throughLink && storedUnderItsOwnName(l, f, path)))
          continue;
        result->bytes -= f.size;
        result->fileSectors -= fileSectors(f.size);
        if (f.size > largestOneExtentFile(plan_.writer)) --result->largeFiles;
      }
      result->parent = entering_.first;
      firstVisit_.emplace(l.identity, static_cast<std::uint32_t>(tree_.listed.size()));
      tree_.layout += result->layout;
      if (plan_.genisoimageLayout()) tree_.udf += result->udf;
      tree_.bytes = saturatingAdd(tree_.bytes, result->bytes);
      tree_.fileSectors = saturatingAdd(tree_.fileSectors, result->fileSectors);
      tree_.largeFiles += result->largeFiles;
      for (std::size_t f = 0; f < kDiscFormatCount; ++f)
        tree_.findingCounts[f] = saturatingAdd(tree_.findingCounts[f], result->findingCounts[f]);
      index = static_cast<std::uint32_t>(tree_.listed.size());
      tree_.listed.push_back(std::move(result));
      // Entered through the subdirectory visited just before it.
      if (entering_.first != CheckedDirectory::kNotEntered) {
        CheckedDirectory& parent = *tree_.listed[entering_.first];
        const std::uint32_t slot = parent.subtreeOfSubdirectory[entering_.second];
        parent.subtrees[slot].directory = index;
        tree_.listed[index]->slotInParent = slot;
      }
    }
    entering_.first = CheckedDirectory::kNotEntered;
    // Its subdirectories come next, each after everything below the one
    // before it, so a directory with subdirectories waits on a stack.
    if (!l.subdirectories.empty()) stack_.push_back(index);
  }

  void visitSubdirectory(const OrderedDirectory& dir, std::size_t index) {
    tree_.directories = saturatingAdd(tree_.directories, 1);
    // Every directory below the previous subdirectory has left the stack
    // with its last subdirectory, or never went on it.
    entering_ = {stack_.back(), static_cast<std::uint32_t>(index)};
    if (index + 1 == dir.listing.subdirectories.size()) stack_.pop_back();
  }

  // A subdirectory whose directory was entered before, through another
  // entry: the writer records it again, with all below it.
  void visitRepeated(const DirectoryIdentity& identity) {
    if (entering_.first != CheckedDirectory::kNotEntered)
      repeats_.push_back({entering_.first, entering_.second, identity});
    entering_.first = CheckedDirectory::kNotEntered;
  }

  // Counts the entries below each subdirectory, adds what the directories
  // recorded again add to the image, and lists them in the tree. Runs after
  // the walk.
  void finishTree();

  // What a directory recorded again adds: the entries below it, its
  // directories' records.
  struct RecordedAgain {
    std::uint64_t entries = 0;
    IsoDirectoryCost layout;
    UdfLayoutAccumulator udf;
  };
  static constexpr std::uint64_t kMostEntriesRecordedAgain = std::uint64_t{1} << 40;
  // What expand works with: each subtree as walked and its run of
  // tree.listed, the directories reached again (parent and target indices,
  // sorted), what was worked out, and how often each directory is on the
  // path being expanded.
  struct Expansion {
    std::vector<RecordedAgain> subtree;
    std::vector<std::uint32_t> dirs;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sites;
    std::unordered_map<std::uint32_t, RecordedAgain> expanded;
    std::vector<std::uint8_t> expanding;
  };
  // Returns what recording the directory at `target` again adds: its
  // subtree as walked, and again every directory reached a second time
  // below it, as far as the writer follows. Sets `cut` when a link was not
  // followed for the path it was reached by.
  RecordedAgain expand(std::uint32_t target, Expansion& x, bool& cut);

  // The start, or a directory below it, that could not be opened.
  void visitUnopened(const OrderedDirectory& dir, std::string_view path) {
    if (tree_.unreadable.empty() && path == tree_.start) tree_.startRead = false;
    tree_.unreadable.emplace_back(path, dir.listing.error);
  }

 private:
  std::unique_ptr<CheckedDirectory> take(const OrderedDirectory& dir) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = pending_.find(&dir);
    if (found == pending_.end()) return nullptr;
    std::unique_ptr<CheckedDirectory> result = std::move(found->second);
    pending_.erase(found);
    return result;
  }

  // Drops the entries of `listing` (in the directory at `rel` below the
  // start) that an exclusion pattern matches.
  void leaveOutExcluded(const std::string& rel, DirectoryListing& listing) const {
    thread_local std::string path;
    const auto matchesExclude = [&](std::string_view name) {
      path.assign(rel);
      if (!path.empty()) path += '/';
      path += name;
      return std::any_of(excludes_.begin(), excludes_.end(),
                         [&](const std::string& pattern) { return excludes(pattern, name, path); });
    };
    const auto excluded = [&](const DirectoryListing::Entry& e) {
      return matchesExclude(listing.nameOf(e));
    };
    thread_local std::vector<std::uint32_t> dropped;  // name offsets of excluded files
    dropped.clear();
    const auto excludedFile = [&](const DirectoryListing::Entry& e) {
      if (!excluded(e)) return false;
      dropped.push_back(e.nameOffset);
      return true;
    };
    auto& files = listing.files;
    files.erase(std::remove_if(files.begin(), files.end(), excludedFile), files.end());
    auto& dirs = listing.subdirectories;
    dirs.erase(std::remove_if(dirs.begin(), dirs.end(), excluded), dirs.end());
    auto& links = listing.symlinks;
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&](const DirectoryListing::Symlink& l) {
                                 return matchesExclude(listing.nameOf(l));
                               }),
                links.end());
    // An excluded file's data is not on the disc, whatever other names it has.
    auto& linked = listing.linkedFiles;
    linked.erase(std::remove_if(linked.begin(), linked.end(),
                                [&](const DirectoryListing::LinkedFile& f) {
                                  return std::find(dropped.begin(), dropped.end(), f.nameOffset) !=
                                         dropped.end();
                                }),
                 linked.end());
  }

  static ImagePlan planFor(const std::vector<DiscFormat>& formats, std::optional<Writer> writer,
                           const TreeSelection& selection) {
    ImagePlan plan = imagePlanFor(formats, writer);
    plan.followLinks = selection.followLinks;
    return plan;
  }

  CheckedTree& tree_;
  const std::vector<std::string>& excludes_;
  // The checks of one listing, with the image the estimate describes.
  ImagePlan plan_;
  DirectoryChecker directories_;

  std::mutex mutex_;
  std::unordered_map<const OrderedDirectory*, std::unique_ptr<CheckedDirectory>> pending_;

  // Returns true when the file `f` of `listing` (in the directory at
  // `path`), reached through a link, also has a name of its own in the
  // tree that the writer records: then its data is stored there.
  bool storedUnderItsOwnName(const DirectoryListing& listing, const DirectoryListing::LinkedFile& f,
                             std::string_view path) const;

  // The calling thread's: the files with several names met so far.
  std::unordered_set<DirectoryIdentity, DirectoryIdentityHash> linkedSeen_;
  // Each entered directory's index in tree.listed, by identity.
  std::unordered_map<DirectoryIdentity, std::uint32_t, DirectoryIdentityHash> firstVisit_;
  // Subdirectories not entered since their directory was: the parent's
  // index, the subdirectory's index in the parent's listing, the identity.
  struct Repeat {
    std::uint32_t parent;
    std::uint32_t subdirectory;
    DirectoryIdentity identity;
  };
  std::vector<Repeat> repeats_;
  // The start's path with its links resolved, when links are followed.
  std::string resolvedStart_;
  const TreeSelection& selection_;

  // The calling thread's directories (index in tree.listed) with
  // subdirectories still to come.
  std::vector<std::uint32_t> stack_;
  // The directory and subdirectory index that the next visitFiles enters.
  std::pair<std::uint32_t, std::uint32_t> entering_{CheckedDirectory::kNotEntered, 0};
};

}  // namespace

bool TreeChecker::storedUnderItsOwnName(const DirectoryListing& listing,
                                        const DirectoryListing::LinkedFile& f,
                                        std::string_view path) const {
  if (resolvedStart_.empty()) return false;
  const auto entry =
      std::find_if(listing.files.begin(), listing.files.end(),
                   [&](const DirectoryListing::Entry& e) { return e.nameOffset == f.nameOffset; });
  if (entry == listing.files.end()) return false;
  std::string linkPath(path);
  linkPath += kPathSeparator;
  linkPath += listing.nameOf(*entry);
  std::string target;
  if (!resolvePath(linkPath, target)) return false;
  const bool atRoot = resolvedStart_.size() == 1;  // "/": every path is below it
  if (!atRoot && (target.size() <= resolvedStart_.size() ||
                  target.compare(0, resolvedStart_.size(), resolvedStart_) != 0 ||
                  target[resolvedStart_.size()] != kPathSeparator))
    return false;
  // Below the start: recorded there unless left out by the selection.
  const std::string_view rel =
      std::string_view(target).substr(atRoot ? 1 : resolvedStart_.size() + 1);
  std::string prefix;
  for (std::size_t begin = 0; begin <= rel.size();) {
    const std::size_t end = std::min(rel.find(kPathSeparator, begin), rel.size());
    const std::string_view name = rel.substr(begin, end - begin);
    if (!prefix.empty()) prefix += '/';
    prefix += name;
    if (!selection_.hiddenEntries && !name.empty() && name.front() == '.') return false;
    for (const std::string& pattern : excludes_) {
      if (excludes(pattern, name, prefix)) return false;
    }
    begin = end + 1;
  }
  return true;
}

void TreeChecker::finishTree() {
  // What each directory's subtree holds, as walked: children come after
  // their parents in tree.listed, so one pass from the end sums them up.
  // The layout of each subtree is wanted only for directories recorded
  // again.
  const std::size_t count = tree_.listed.size();
  std::vector<std::uint64_t> entries(count, 0);
  Expansion x;
  if (!repeats_.empty()) {
    x.subtree.resize(count);
    // A subtree is a run of tree.listed in walk order: [i, i + dirs[i]).
    x.dirs.assign(count, 1);
    x.expanding.assign(count, 0);
  }
  for (std::size_t i = count; i-- > 0;) {
    const CheckedDirectory& d = *tree_.listed[i];
    entries[i] += d.nameEnds.size();
    if (!x.subtree.empty()) {
      x.subtree[i].entries = entries[i];
      x.subtree[i].layout += d.layout;
      if (plan_.genisoimageLayout()) x.subtree[i].udf += d.udf;
    }
    if (d.parent == CheckedDirectory::kNotEntered) continue;
    tree_.listed[d.parent]->subtrees[d.slotInParent].entriesBelow = entries[i];
    entries[d.parent] += entries[i];
    if (!x.subtree.empty()) {
      x.subtree[d.parent].layout += x.subtree[i].layout;
      if (plan_.genisoimageLayout()) x.subtree[d.parent].udf += x.subtree[i].udf;
      x.dirs[d.parent] += x.dirs[i];
    }
  }
  if (repeats_.empty()) return;
  for (const Repeat& r : repeats_) {
    const auto found = firstVisit_.find(r.identity);
    if (found != firstVisit_.end()) x.sites.emplace_back(r.parent, found->second);
  }
  std::sort(x.sites.begin(), x.sites.end());
  for (const Repeat& r : repeats_) {
    const auto found = firstVisit_.find(r.identity);
    if (found == firstVisit_.end()) continue;
    const std::uint32_t target = found->second;
    // A link back to a directory above it: that directory is on the path
    // once already.
    const bool walkedAbove = target <= r.parent && r.parent < target + x.dirs[target];
    if (walkedAbove) ++x.expanding[target];
    bool cut = false;
    const RecordedAgain again = expand(target, x, cut);
    if (walkedAbove) --x.expanding[target];
    // Recorded again whole; the data is stored once, as for hard links.
    // (genisoimage without Rock Ridge leaves some such directories out, by
    // the order the file system lists them in: counted all the same, so
    // that the estimate is never short.)
    tree_.layout += again.layout;
    if (plan_.genisoimageLayout()) tree_.udf += again.udf;
    const CheckedDirectory& parent = *tree_.listed[r.parent];
    const std::uint32_t entry = parent.subtrees[parent.subtreeOfSubdirectory[r.subdirectory]].entry;
    tree_.repeated.push_back({parent.pathOf(entry), tree_.listed[target]->path, again.entries});
  }
}

TreeChecker::RecordedAgain TreeChecker::expand(std::uint32_t target, Expansion& x, bool& cut) {
  const auto done = x.expanded.find(target);
  if (done != x.expanded.end()) return done->second;
  RecordedAgain sum = x.subtree[target];
  ++x.expanding[target];
  // The directories reached again below the first visit are recorded again
  // in each copy too. xorriso follows a link back to a directory already on
  // the path once more, and records it as a link the next time: no
  // directory is on a recorded path more than twice.
  bool cutBelow = false;
  const auto first =
      std::lower_bound(x.sites.begin(), x.sites.end(), std::make_pair(target, std::uint32_t{0}));
  const std::uint32_t end = target + x.dirs[target];
  for (auto it = first; it != x.sites.end() && it->first < end; ++it) {
    const std::uint32_t inner = it->second;
    const bool walkedAbove = inner <= it->first && it->first < inner + x.dirs[inner];
    if (x.expanding[inner] + (walkedAbove ? 1 : 0) >= 2) {
      cutBelow = true;
      continue;
    }
    // Each copy doubles a web of links: past this, the image is too large
    // for any medium anyway, and the sums must not wrap.
    if (sum.entries > kMostEntriesRecordedAgain) break;
    const RecordedAgain copy = expand(inner, x, cutBelow);
    sum.entries += copy.entries;
    sum.layout += copy.layout;
    if (plan_.genisoimageLayout()) sum.udf += copy.udf;
  }
  --x.expanding[target];
  // What was cut depends on the path it was reached by: kept only when
  // nothing was.
  if (cutBelow) {
    cut = true;
  } else {
    x.expanded.emplace(target, sum);
  }
  return sum;
}

std::string CheckedDirectory::pathOf(std::size_t entry) const {
  std::string p = path;
  if (!p.empty()) p += '/';
  p += nameOf(entry);
  return p;
}

std::size_t readFinding(std::string_view findings, std::size_t offset, StoredFinding& out) {
  const auto head = static_cast<unsigned char>(findings[offset++]);
  out.kind = static_cast<FindingKind>(head & 0x7U);
  out.part = static_cast<NamePart>(head >> 3 & 0x3U);
  out.unit = static_cast<LengthUnit>(head >> 5 & 0x3U);
  out.invalidByte = (head & 0x80U) != 0;
  out.entry = readVarint(findings, offset);
  out.length = 0;
  out.limit = 0;
  out.aux = 0;
  switch (out.kind) {
    case FindingKind::CharacterNotAllowed:
      out.length = readVarint(findings, offset);
      out.limit = readVarint(findings, offset);
      out.aux = readVarint(findings, offset);
      break;
    case FindingKind::Clash:
      out.aux = readVarint(findings, offset);
      break;
    case FindingKind::SymbolicLink:
      break;
    case FindingKind::WindowsName:
      out.aux = readVarint(findings, offset);
      out.length = readVarint(findings, offset);
      break;
    case FindingKind::TooLong:
    case FindingKind::TooDeep:
    case FindingKind::PathTooLong:
    case FindingKind::FileTooLarge:
      out.length = readVarint(findings, offset);
      out.limit = readVarint(findings, offset);
      break;
  }
  return offset;
}

FindingRunCursor::FindingRunCursor(const CheckedTree& tree, DiscFormat format)
    : tree_(tree), format_(format) {
  if (!tree.listed.empty()) push(*tree.listed.front());
}

void FindingRunCursor::push(const CheckedDirectory& dir) {
  stack_.push_back({&dir, 0, dir.findingsOf(format_).size(), 0});
}

bool FindingRunCursor::next(FindingRun& run, std::size_t maxCount) {
  StoredFinding f;
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    const CheckedDirectory& dir = *frame.dir;
    // A subtree goes before the first entry whose name is past it.
    const std::size_t bound = frame.subtree < dir.subtrees.size()
                                  ? dir.subtrees[frame.subtree].position
                                  : std::numeric_limits<std::size_t>::max();
    run = {&dir, frame.offset, frame.offset, 0};
    const std::string_view encoded = dir.findingsOf(format_);
    std::uint64_t last = UINT64_MAX;
    while (run.end < frame.end) {
      const std::size_t following = readFinding(encoded, run.end, f);
      if (f.entry >= bound) break;
      // An entry's findings stay in one run: what a format does to an
      // entry is read from all of them together.
      if (run.count >= maxCount && f.entry != last) break;
      last = f.entry;
      run.end = following;
      ++run.count;
    }
    if (run.count > 0) {
      frame.offset = run.end;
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

CheckedTree checkTree(const std::string& start, bool recurse, std::size_t threads,
                      const std::vector<DiscFormat>& formats, std::optional<Writer> writer,
                      const TreeSelection& selection, const CheckProgress& progress) {
  CheckedTree tree;
  tree.start = start;
  // The empty path is the root: of the file system on POSIX, of the current
  // drive on Windows.
  tree.shown = start.empty() ? std::string(1, kPathSeparator) : start;
  TreeChecker checker(tree, formats, writer, selection);
  OrderedWalkHooks hooks;
  hooks.prepare = [&checker](OrderedDirectory& dir) { checker.prepare(dir); };
  hooks.pathsInPrepare = true;
  hooks.hiddenEntries = selection.hiddenEntries;
  hooks.symlinksAsLinks = !selection.followLinks;
  hooks.unfollowableLinks = selection.followLinks;
  hooks.linkedFiles = true;
  hooks.visitFiles = [&checker](const OrderedDirectory& dir, std::string_view path) {
    checker.visitFiles(dir, path);
  };
  hooks.visitSubdirectory = [&checker](const OrderedDirectory& dir, std::string_view,
                                       std::size_t index) {
    checker.visitSubdirectory(dir, index);
  };
  hooks.visitUnopened = [&checker](const OrderedDirectory& dir, std::string_view path) {
    checker.visitUnopened(dir, path);
  };
  hooks.visitRepeated = [&checker](std::string_view, const DirectoryIdentity& identity) {
    checker.visitRepeated(identity);
  };
  if (progress.due && progress.show) {
    hooks.nextTick = progress.due;
    // The sums are the calling thread's, the thread that runs the ticks.
    hooks.tick = [&progress, &tree] {
      progress.show(saturatingAdd(tree.directories, 1), tree.files);
    };
  }
  walkInOrder(start, recurse, threads, hooks, /*fileSizes=*/true);
  checker.finishTree();
  tree.source.directory = tree.shown;
  tree.source.excludes = selection.excludes;
  tree.source.skipHidden = !selection.hiddenEntries;
  // genisoimage stops at such a file unless told to record it whole in UDF
  // alone; with UDF chosen, that is what the user wants of it.
  if (tree.largeFiles > 0 && tree.plan.udf && !tree.plan.multiExtentFiles())
    tree.plan.allowLimitedSize = true;
  return tree;
}

}  // namespace nmguard
