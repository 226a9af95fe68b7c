// Checks one directory tree against the selected disc formats in one walk:
// every entry a format cannot hold as it is, and the sizes the media
// estimate needs. The findings stay with the directory they were found in,
// packed, so that a tree of millions of failing names stays small in memory
// and can be read back in path order without sorting paths.
#ifndef NMGUARD_CHECK_ENGINE_TREE_CHECK_H_
#define NMGUARD_CHECK_ENGINE_TREE_CHECK_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/engine/findings.h"
#include "image/image_plan.h"
#include "image/iso_layout.h"
#include "image/udf_layout.h"
#include "rules/disc_formats.h"
#include "rules/writers.h"

namespace nmguard {

inline constexpr std::size_t kDiscFormatCount = std::size(kAllDiscFormats);

// One listed directory: its entries in byte order of their names (files and
// subdirectories together, which is their order by path) and what each
// format found in them.
struct CheckedDirectory {
  static constexpr std::uint32_t kNotEntered = UINT32_MAX;

  // Where the paths below a subdirectory come among the entries' paths: the
  // subdirectory "d" is the entry at `entry`, and "d/..." sorts before the
  // entry at `position` and after the one before it ("d.txt" and "d-1" come
  // between "d" and "d/x").
  struct Subtree {
    std::uint32_t position;
    std::uint32_t entry;
    std::uint32_t directory;  // index in CheckedTree::directories, or kNotEntered
    // The entries below the subdirectory, all levels, once the walk is
    // done; 0 when it was not entered.
    std::uint64_t entriesBelow = 0;
  };

  std::string path;                     // below the root, '/'-joined; the root is empty
  std::uint32_t parent = kNotEntered;   // index in CheckedTree::listed; none for the start
  std::uint32_t slotInParent = 0;       // its Subtree's index in the parent's subtrees
  std::string names;                    // the entries' names, back to back
  std::vector<std::uint32_t> nameEnds;  // where each entry's name ends in `names`
  std::vector<bool> isDirectory;
  std::vector<bool> isSymlink;    // empty when the directory holds no link
  std::vector<bool> isSpecial;    // FIFOs, sockets, devices; empty when it holds none
  std::vector<Subtree> subtrees;  // in path order
  // Subtree slot of each subdirectory, in the listing's order of subdirectories.
  std::vector<std::uint32_t> subtreeOfSubdirectory;
  // The findings of each format that found any, encoded (see
  // readFinding), in entry order, an entry's in the order they were found.
  struct FormatFindings {
    DiscFormat format;
    std::string encoded;
  };
  std::vector<FormatFindings> findings;
  std::uint64_t findingCounts[kDiscFormatCount] = {};
  std::uint64_t bytes = 0;
  std::uint64_t fileSectors = 0;
  std::uint64_t largeFiles = 0;
  // What its records add to the image of CheckedTree::plan, and with UDF
  // what its UDF structures add.
  IsoDirectoryCost layout;
  UdfLayoutAccumulator udf;

  std::string_view nameOf(std::size_t entry) const {
    const std::uint32_t begin = entry == 0 ? 0 : nameEnds[entry - 1];
    return std::string_view(names).substr(begin, nameEnds[entry] - begin);
  }
  bool isSymlinkAt(std::size_t entry) const { return !isSymlink.empty() && isSymlink[entry]; }
  bool isSpecialAt(std::size_t entry) const { return !isSpecial.empty() && isSpecial[entry]; }
  // A link's name follows the rules of a file's.
  EntryKind kindOf(std::size_t entry) const {
    return isDirectory[entry] ? EntryKind::DirectoryEntry : EntryKind::FileEntry;
  }
  // Returns the entry's path below the root, '/'-joined.
  std::string pathOf(std::size_t entry) const;
  // Returns the subtree of the subdirectory at `entry`, or null.
  const Subtree* subtreeOf(std::size_t entry) const {
    for (const Subtree& s : subtrees) {
      if (s.entry == entry) return &s;
    }
    return nullptr;
  }
  // Returns the encoded findings of `format`, empty when it found none.
  std::string_view findingsOf(DiscFormat format) const {
    for (const FormatFindings& f : findings) {
      if (f.format == format) return f.encoded;
    }
    return {};
  }
};

struct CheckedTree {
  std::string start;      // the directory as walked
  std::string shown;      // the directory as the report names it
  bool startRead = true;  // false when the start directory itself could not be opened
  // Sums over the tree: subdirectories (the start not included), files,
  // their bytes and their 2048-byte sectors, each saturating.
  std::uint64_t directories = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t fileSectors = 0;
  std::uint64_t largeFiles = 0;  // of 4 GiB or more, which one extent cannot hold
  // Directories not opened or not read completely, in walk order, with the
  // system's error code.
  std::vector<std::pair<std::string, int>> unreadable;
  std::vector<std::uint64_t> findingCounts;  // per DiscFormat, indexed by its value
  // The image the size estimate describes, and what every directory's
  // records add to it (the files' data is fileSectors).
  ImagePlan plan;
  ImageSource source;  // the start as shown, and what the selection left out
  IsoDirectoryCost layout;
  UdfLayoutAccumulator udf;
  // Subdirectories the writer records again with everything below them,
  // in walk order: a followed link to a directory that the walk met where
  // it is (or, outside the tree, that an earlier link led to), a second
  // mount. Each copy is checked in `listed` at its own paths.
  struct Repeated {
    std::string path;           // the subdirectory's, below the root
    std::string repeats;        // the directory as first entered, below the root
    std::uint64_t entries = 0;  // recorded again below it
  };
  std::vector<Repeated> repeated;
  // Every directory entered, in walk order, the start first; then the
  // copies the writer records where links lead, each after its parent.
  std::vector<std::unique_ptr<CheckedDirectory>> listed;

  // Returns true when the whole tree was read.
  bool complete() const { return unreadable.empty(); }
};

// Returns true when `name` is printable ASCII without any of the
// characters Joliet refuses and at most 64 bytes long: then Joliet,
// Joliet-long, Rock Ridge and UDF find nothing wrong with its characters
// or length (checkWindowsName may still find Windows trouble), and
// a Joliet format can make it clash only with a name equal to it but for
// the case of A-Z.
bool isPlainName(std::string_view name);

// Which entries of a tree are checked: what a writer records, less what the
// user leaves out.
struct TreeSelection {
  // Hidden entries (dot names on POSIX, hidden and system attributes on
  // Windows), which the writers record as any other.
  bool hiddenEntries = true;
  // Symbolic links followed to what they lead to, as a writer's -f does;
  // otherwise each is an entry of its own, recorded as a link.
  bool followLinks = false;
  // Shell patterns (rules/glob.h), each left out with all below it as the
  // writers' -m leaves it out: a pattern without a slash matches a name, one
  // with a slash the path below the start ('/'-joined, wildcards never
  // standing for a slash).
  std::vector<std::string> excludes;
};

// How far a walk has come, for a progress line. Both run on checkTree's
// calling thread only, between the directories it takes in (see
// OrderedWalkHooks::nextTick and tick in scan/parallel_walk.h), so they need
// no locking; either may be empty, and then neither runs.
struct CheckProgress {
  // Returns when `show` should run next; time_point::max() when never.
  std::function<std::chrono::steady_clock::time_point()> due;
  // Takes how many directories (the start included) and files the walk has
  // taken in so far: 1 + CheckedTree::directories and CheckedTree::files as
  // they stand.
  std::function<void(std::uint64_t directories, std::uint64_t files)> show;
};

// Returns the findings of `formats` for the tree at `start` (the empty path
// is the root directory) as `writer` (or, without one, writerForFormats)
// records them, walked as NmGuard walks but for `selection`, on `threads`
// threads, telling `progress` on the way.
CheckedTree checkTree(const std::string& start, bool recurse, std::size_t threads,
                      const std::vector<DiscFormat>& formats,
                      std::optional<Writer> writer = std::nullopt,
                      const TreeSelection& selection = {}, const CheckProgress& progress = {});

}  // namespace nmguard

#endif  // NMGUARD_CHECK_ENGINE_TREE_CHECK_H_
