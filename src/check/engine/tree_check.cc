#include "check/engine/tree_check.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "check/engine/directory_check.h"
#include "image/image_plan.h"
#include "rules/glob.h"
#include "rules/media.h"
#include "scan/dir_listing.h"
#include "scan/parallel_walk.h"

namespace nmguard {
namespace {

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
      uncountStoredElsewhere(l, path, *result);
      result->parent = entering_.first;
      firstVisit_.emplace(l.identity, static_cast<std::uint32_t>(tree_.listed.size()));
      dataCounted_.insert(l.identity);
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
    // The walk does not enter it: the writer records a copy of what it
    // leads to, worked out after the walk, so that a directory in the tree
    // is walked where it is and not where a link first leads to it.
    if (selection_.followLinks &&
        dir.listing.subdirectories[index].size == DirectoryListing::kThroughLink &&
        entering_.first != CheckedDirectory::kNotEntered)
      sites_.push_back({entering_.first, entering_.second, {}});
  }

  // A subdirectory whose directory was entered before, through another
  // entry: the writer records it again, with all below it.
  void visitRepeated(const DirectoryIdentity& identity) {
    if (entering_.first != CheckedDirectory::kNotEntered)
      sites_.push_back({entering_.first, entering_.second, identity});
    entering_.first = CheckedDirectory::kNotEntered;
  }

  // Records the copies the writer makes of what links (and second mounts)
  // lead to, counts the entries below each subdirectory, and lists the
  // directories recorded again in the tree. Runs after the walk.
  void finishTree();

  // Past this many entries recorded again, a web of links that doubles
  // with each copy is not followed further: the copies are listed and
  // checked one by one, and would not end. The estimate then holds the
  // copies made so far, an image already far past a DVD's directories.
  static constexpr std::uint64_t kMostEntriesCopied = std::uint64_t{1} << 24;
  // xorriso follows at most this many links on one path.
  static constexpr std::size_t kMostLinksOnAPath = 100;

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
    auto& specials = listing.specials;
    specials.erase(std::remove_if(specials.begin(), specials.end(), excluded), specials.end());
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

  // Returns whether the file that `f`, a link, leads to is stored under a
  // name of its own in the tree, and so not where the link is. Resolving
  // the link is costly and every link to the file would give the same
  // count, so the first answer for a file is kept.
  bool storedElsewhere(const DirectoryListing& listing, const DirectoryListing::LinkedFile& f,
                       std::string_view path) {
    if (!f.throughLink) return false;
    const auto known = storedElsewhere_.find(f.identity);
    if (known != storedElsewhere_.end()) return known->second;
    const bool elsewhere = storedUnderItsOwnName(listing, f, path);
    storedElsewhere_.emplace(f.identity, elsewhere);
    return elsewhere;
  }

  // Takes out of `result`, the check of `listing` at `path`, the data of
  // the files the writer stores elsewhere. A file with several names is
  // stored once, as the writers store it: its data counts where walk order
  // first meets it. Only such files are remembered, so the memory does not
  // grow with the tree's files. A file reached through a link is stored
  // once as well: not at all here when its own name is in the tree too,
  // and then not yet met: its own name, or another name of it, stores it.
  void uncountStoredElsewhere(const DirectoryListing& listing, std::string_view path,
                              CheckedDirectory& result) {
    for (const DirectoryListing::LinkedFile& f : listing.linkedFiles) {
      const bool elsewhere = storedElsewhere(listing, f, path);
      if (!elsewhere && linkedSeen_.insert(f.identity).second) continue;
      result.bytes -= f.size;
      result.fileSectors -= fileSectors(f.size);
      if (f.size > largestOneExtentFile(plan_.writer)) --result.largeFiles;
    }
  }

  // The calling thread's: the files with several names met so far.
  std::unordered_set<DirectoryIdentity, DirectoryIdentityHash> linkedSeen_;
  // The calling thread's: storedElsewhere's answers, by file.
  std::unordered_map<DirectoryIdentity, bool, DirectoryIdentityHash> storedElsewhere_;
  // Each entered directory's index in tree.listed, by identity.
  std::unordered_map<DirectoryIdentity, std::uint32_t, DirectoryIdentityHash> firstVisit_;
  // The subdirectories the walk did not enter although the writer records
  // what is below them, in walk order: links followed (identity unknown
  // until they are copied) and directories entered before through another
  // entry. The parent's index, the subdirectory's index in the parent's
  // listing, the directory's identity.
  struct Site {
    std::uint32_t parent;
    std::uint32_t subdirectory;
    std::optional<DirectoryIdentity> identity;
  };
  std::vector<Site> sites_;
  // One directory the writer records again, to be listed and checked at
  // the path of its copy: as `Site`, whether a link leads to it, and the
  // directories reached through links on the way to it.
  // xorriso does not follow a link to one of those again.
  struct Copy {
    std::uint32_t parent;
    std::uint32_t subdirectory;
    bool throughLink;
    std::vector<DirectoryIdentity> linkTargets;
  };
  // Lists and checks the copy `c`, adds it to the tree below its parent's
  // entry, and puts the copies below it on `work`. Returns the copy's
  // index in tree.listed, or kNotEntered when it could not be listed.
  // Sets `identity` to the directory's.
  std::uint32_t copyDirectory(const Copy& c, std::vector<Copy>& work, std::uint64_t& copied,
                              DirectoryIdentity& identity);
  // The path on the system of the directory `rel` below the start.
  std::string systemPath(std::string_view rel) const;
  // The directories whose files' data the estimate holds.
  std::unordered_set<DirectoryIdentity, DirectoryIdentityHash> dataCounted_;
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

std::string TreeChecker::systemPath(std::string_view rel) const {
  std::string path = tree_.start;
  if (!rel.empty() || path.empty()) path += kPathSeparator;
  const std::size_t begin = path.size();
  path += rel;
  if (kPathSeparator != '/') {
    for (std::size_t i = begin; i < path.size(); ++i) {
      if (path[i] == '/') path[i] = kPathSeparator;
    }
  }
  return path;
}

std::uint32_t TreeChecker::copyDirectory(const Copy& c, std::vector<Copy>& work,
                                         std::uint64_t& copied, DirectoryIdentity& identity) {
  CheckedDirectory& parent = *tree_.listed[c.parent];
  const std::uint32_t slot = parent.subtreeOfSubdirectory[c.subdirectory];
  auto result = std::make_unique<CheckedDirectory>();
  result->path = parent.pathOf(parent.subtrees[slot].entry);
  const std::string path = systemPath(result->path);
  int error = 0;
  DirectoryHandle handle = openDirectory(nullptr, path, error);
  thread_local DirectoryListing listing;
  ListingOptions options;
  options.fileSizes = true;
  options.sortedFiles = true;
  options.sortedSubdirectories = true;
  options.hiddenEntries = selection_.hiddenEntries;
  options.linkedFiles = true;
  // Reached through a link, so a file here may be reached by another link
  // too, or be one: the writer stores its data once.
  options.everyFileLinked = true;
  options.unfollowableLinks = true;
  options.specialFiles = true;
  if (!handle || listDirectory(*handle, options, {}, listing) != ListingResult::Listed) {
    tree_.unreadable.emplace_back(path, handle ? listing.error : error);
    return CheckedDirectory::kNotEntered;
  }
  handle.reset();
  identity = listing.identity;
  std::vector<DirectoryIdentity> linkTargets = c.linkTargets;
  if (c.throughLink) linkTargets.push_back(identity);
  if (!excludes_.empty()) leaveOutExcluded(result->path, listing);
  // A link to a directory already reached through a link on this path is
  // recorded as a link: xorriso's guard against loops. So is any link past
  // its limit of links on one path.
  std::vector<DirectoryListing::Symlink> cut;
  auto& dirs = listing.subdirectories;
  for (std::size_t i = 0; i < dirs.size();) {
    if (dirs[i].size != DirectoryListing::kThroughLink) {
      ++i;
      continue;
    }
    const std::string name(listing.nameOf(dirs[i]));
    std::string linkPath = path;
    linkPath += kPathSeparator;
    linkPath += name;
    DirectoryIdentity target;
    bool known = false;
    if (DirectoryHandle h = openDirectory(nullptr, linkPath, error)) {
      DirectoryListing probe;
      const EnterQuery noEntry = [&](const DirectoryIdentity& id) {
        target = id;
        known = true;
        return false;
      };
      listDirectory(*h, {}, noEntry, probe);
    }
    const bool onPath =
        known && std::find(linkTargets.begin(), linkTargets.end(), target) != linkTargets.end();
    std::string text;
    if ((onPath || linkTargets.size() >= kMostLinksOnAPath) && readSymlinkTarget(linkPath, text)) {
      DirectoryListing::Symlink link;
      link.nameOffset = dirs[i].nameOffset;
      link.nameLength = dirs[i].nameLength;
      link.targetOffset = static_cast<std::uint32_t>(listing.names.size());
      link.targetLength = static_cast<std::uint32_t>(text.size());
      listing.names += text;
      cut.push_back(link);
      dirs.erase(dirs.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  if (!cut.empty()) {
    auto& links = listing.symlinks;
    links.insert(links.end(), cut.begin(), cut.end());
    std::sort(links.begin(), links.end(),
              [&](const DirectoryListing::Symlink& a, const DirectoryListing::Symlink& b) {
                return listing.nameOf(a) < listing.nameOf(b);
              });
  }
  directories_.check(listing, *result);
  // The data of the files is stored once: where the directory was walked,
  // or in its first copy when it is outside the tree or left out there.
  if (dataCounted_.insert(listing.identity).second) {
    if (listing.error != 0) tree_.unreadable.emplace_back(path, listing.error);
    uncountStoredElsewhere(listing, path, *result);
    tree_.directories = saturatingAdd(tree_.directories, dirs.size());
    tree_.files = saturatingAdd(tree_.files, listing.files.size());
    tree_.bytes = saturatingAdd(tree_.bytes, result->bytes);
    tree_.fileSectors = saturatingAdd(tree_.fileSectors, result->fileSectors);
    tree_.largeFiles += result->largeFiles;
  }
  tree_.layout += result->layout;
  if (plan_.genisoimageLayout()) tree_.udf += result->udf;
  for (std::size_t f = 0; f < kDiscFormatCount; ++f)
    tree_.findingCounts[f] = saturatingAdd(tree_.findingCounts[f], result->findingCounts[f]);
  copied = saturatingAdd(copied, result->nameEnds.size());
  const auto index = static_cast<std::uint32_t>(tree_.listed.size());
  result->parent = c.parent;
  result->slotInParent = slot;
  parent.subtrees[slot].directory = index;
  tree_.listed.push_back(std::move(result));
  // Below it, in walk order once taken from the back of `work`.
  for (std::size_t i = dirs.size(); i-- > 0;) {
    work.push_back({index, static_cast<std::uint32_t>(i),
                    dirs[i].size == DirectoryListing::kThroughLink, linkTargets});
  }
  return index;
}

void TreeChecker::finishTree() {
  // Each link (and each second mount) becomes a copy of what it leads to,
  // checked at the copy's own paths, which may be too long or too deep
  // where the first are not.
  std::uint64_t copied = 0;
  std::vector<Copy> work;
  struct Copied {
    std::uint32_t parent;
    std::uint32_t subdirectory;
    DirectoryIdentity identity;
  };
  std::vector<Copied> copies;
  for (const Site& site : sites_) {
    if (copied > kMostEntriesCopied) break;
    DirectoryIdentity identity;
    const std::size_t first = tree_.listed.size();
    work.push_back({site.parent, site.subdirectory, !site.identity, {}});
    bool top = true;
    while (!work.empty() && copied <= kMostEntriesCopied) {
      const Copy c = std::move(work.back());
      work.pop_back();
      DirectoryIdentity id;
      copyDirectory(c, work, copied, id);
      if (top) identity = id;
      top = false;
    }
    work.clear();
    if (tree_.listed.size() > first) copies.push_back({site.parent, site.subdirectory, identity});
  }

  // What each directory's subtree holds: children come after their parents
  // in tree.listed, copies too, so one pass from the end sums them up.
  const std::size_t count = tree_.listed.size();
  std::vector<std::uint64_t> entries(count, 0);
  for (std::size_t i = count; i-- > 0;) {
    const CheckedDirectory& d = *tree_.listed[i];
    entries[i] = saturatingAdd(entries[i], d.nameEnds.size());
    if (d.parent == CheckedDirectory::kNotEntered) continue;
    tree_.listed[d.parent]->subtrees[d.slotInParent].entriesBelow = entries[i];
    entries[d.parent] = saturatingAdd(entries[d.parent], entries[i]);
  }

  // A copy repeats the directory where the walk met it; one outside the
  // tree (or left out of it) is first recorded where a link first leads
  // to it, and repeated by every later link.
  std::unordered_map<DirectoryIdentity, std::string, DirectoryIdentityHash> firstCopy;
  for (const Copied& c : copies) {
    const CheckedDirectory& parent = *tree_.listed[c.parent];
    const CheckedDirectory::Subtree& s =
        parent.subtrees[parent.subtreeOfSubdirectory[c.subdirectory]];
    std::string path = parent.pathOf(s.entry);
    std::string repeats;
    const auto walked = firstVisit_.find(c.identity);
    if (walked != firstVisit_.end()) {
      repeats = tree_.listed[walked->second]->path;
    } else {
      const auto first = firstCopy.emplace(c.identity, path);
      if (first.second) continue;
      repeats = first.first->second;
    }
    tree_.repeated.push_back({std::move(path), std::move(repeats), s.entriesBelow});
  }
}

std::string CheckedDirectory::pathOf(std::size_t entry) const {
  std::string p = path;
  if (!p.empty()) p += '/';
  p += nameOf(entry);
  return p;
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
  // The writers record FIFOs, sockets and devices, as empty files beside
  // Rock Ridge's record of what they are.
  hooks.specialFiles = true;
  hooks.linkedFiles = true;
  hooks.enterLinkedSubdirectories = !selection.followLinks;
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
