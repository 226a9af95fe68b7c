// Checks one directory's listing against the selected disc formats: the
// findings of each format on each entry (names, depth, path, file size,
// clashes), the directory's sizes, and what its records add to the image
// the estimate describes. Pure but for storage each thread keeps from one
// directory to the next: check() may run on several threads at once, each
// on its own listing and result.
#ifndef NMGUARD_CHECK_ENGINE_DIRECTORY_CHECK_H_
#define NMGUARD_CHECK_ENGINE_DIRECTORY_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "check/engine/tree_check.h"
#include "image/image_plan.h"
#include "image/udf_layout.h"
#include "rules/disc_formats.h"
#include "scan/dir_listing.h"

namespace nmguard {

// Returns a + b, or UINT64_MAX when that overflows.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

struct CheckScratch;
struct EntryFacts;

// What the checks of every entry of one directory share.
struct DirectoryFacts {
  std::uint64_t subLevel = 0;  // the level of a subdirectory here, the root being 1
  // Per format with a path limit: the path length of an entry here less
  // its name's share.
  std::uint64_t pathLength[kDiscFormatCount] = {};
  bool jolietPathRule = false;      // the image's Joliet tree has xorriso's path limit
  bool jolietDirectoryOut = false;  // this directory is left out of the Joliet tree
  // The writer records this directory, or one above it, empty: its entries
  // are in no tree (emptiesDeepDirectories).
  bool emptied = false;
};

// The deepest level whose entries a writer that empties deep directories
// records: those of a directory at level 8, the root being 1, are lost.
inline constexpr std::uint64_t kEmptiedLevel = 8;
// Clashes of one directory: (path position, path position of the other).
using ClashList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class DirectoryChecker {
 public:
  // Checks `formats` (in table order) as `plan`'s writer records them;
  // `plan` is the image whose layout each directory adds to.
  DirectoryChecker(const std::vector<DiscFormat>& formats, const ImagePlan& plan);

  // Fills `result`, whose path below the root the caller has set, from
  // `listing`: its names in path order with the places of their subtrees,
  // the findings of every selected format, its bytes and sectors (every
  // file's, as listed), and its share of the image's layout.
  void check(const DirectoryListing& listing, CheckedDirectory& result) const;

  // Returns the UDF options that the layout of plan's UDF image follows.
  const UdfOptions& udfOptions() const { return udfOptions_; }

 private:
  // Clears and sizes the scratch for the listing whose path order it holds.
  void startScratch(const DirectoryListing& listing, CheckScratch& s) const;
  // Checks the entry at path position `p` in every selected format but for
  // clashes, encoding its findings into the scratch's streams.
  void checkEntry(const DirectoryListing& listing, const DirectoryFacts& d, std::size_t p,
                  CheckedDirectory& result, CheckScratch& s) const;
  // Finds every format's clashes, one format's keys at a time, records the
  // identifier lengths and orders of the layout, and hands the findings
  // over to `result`.
  void addClashes(const DirectoryListing& listing, CheckedDirectory& result, CheckScratch& s) const;
  // Says which formats' keys a directory needs computed (`keyed`), and for
  // each format the one whose keys and clashes it takes (`keySource`).
  void chooseKeyedFormats(std::size_t longestName, bool keyed[kDiscFormatCount],
                          std::size_t keySource[kDiscFormatCount]) const;
  // Adds to the clashes of the image's Joliet format the names for which
  // its writer refuses the image (jolietRefusalBytes), in place of any
  // other clash of theirs.
  void addRefusedJolietNames(const DirectoryListing& listing, CheckScratch& s) const;
  // Puts what the directory adds to the UDF structures into result.udf.
  void addUdfDirectory(const DirectoryListing& listing, CheckedDirectory& result,
                       CheckScratch& s) const;
  // With the keys of the image's ISO level in `s`: each record's ISO
  // identifier length, numbered where the writer numbers it, and the
  // records' order.
  void recordIsoIdentifiers(const DirectoryListing& listing, CheckScratch& s) const;
  // The same with the keys of the image's Joliet format.
  void recordJolietIdentifiers(const DirectoryListing& listing, CheckScratch& s) const;
  // Puts what the directory's records add to the image into result.layout.
  void layOutDirectory(const DirectoryListing& listing, CheckedDirectory& result, CheckScratch& s,
                       std::uint64_t jolietDirectoryLength) const;
  // Puts the findings of `format` on one entry, all but clashes, into `found`.
  void entryFindings(DiscFormat format, const EntryFacts& entry, const CheckScratch& s,
                     std::vector<Finding>& found) const;

  // Adds to `found`, the findings of `format` on an entry, a TooLong
  // finding where the writer cuts the name though the format's own rules
  // do not: a UDF name cut as the Joliet name, a directory name cut short
  // of the standard.
  void addWriterCut(DiscFormat format, EntryKind kind, const DecodedName& decoded,
                    std::vector<Finding>& found) const;

  // Returns true when the writer cuts the name of a directory that the
  // standard lets be (writerCutsDirectoryName), so that no finding of
  // `found`, the entry's, says it is too long.
  bool cutOnlyByWriter(DiscFormat format, EntryKind kind, const DecodedName& decoded,
                       const std::vector<Finding>& found) const;

  // Returns how many entries at the end of the listing's index order (see
  // entryCount in the .cc) format `fi` leaves out of its tree: its links
  // unless it records them, and its special files too unless it records
  // them.
  std::size_t leftOutAtEnd(const DirectoryListing& listing, std::size_t fi) const {
    return (linksRecorded_[fi] ? 0 : listing.symlinks.size()) +
           (specialsRecorded_[fi] ? 0 : listing.specials.size());
  }

  static constexpr std::size_t kNoTwin = kDiscFormatCount;

  const std::vector<DiscFormat>& formats_;
  const bool multiExtent_;
  bool selected_[kDiscFormatCount] = {};
  // Formats whose tree records a symbolic link as an empty file under its
  // name (ImagePlan::linksAsEmptyFiles), looked up once per entry.
  bool linksRecorded_[kDiscFormatCount] = {};
  // Formats whose tree records FIFOs, sockets and devices
  // (recordsSpecialFiles): every one that records links, and more.
  bool specialsRecorded_[kDiscFormatCount] = {};
  // The image the estimate describes, and the formats whose names it records.
  ImagePlan plan_;
  // The ISO layout's options: the plan's, and whether its writer records
  // symbolic links in the Joliet tree.
  IsoOptions layoutOptions_;
  UdfOptions udfOptions_;
  std::size_t layoutLevel_ = 0;
  std::size_t layoutJoliet_ = kDiscFormatCount;  // none without Joliet
  // Of each format, the one before it in table order with the same name
  // rules (whose findings it shares but for file sizes), or kNoTwin.
  std::size_t nameTwin_[kDiscFormatCount] = {};
};

}  // namespace nmguard

#endif  // NMGUARD_CHECK_ENGINE_DIRECTORY_CHECK_H_
