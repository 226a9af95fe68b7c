// The tree scan: walks a directory tree, counts its directories, files and
// bytes, and in the checking walk lists every name that breaks the rules.
#ifndef NMGUARD_SCAN_SCAN_H_
#define NMGUARD_SCAN_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "rules/name_rules.h"
#include "scan/dir_listing.h"

namespace nmguard {

// The run's counters. The front end sets them before each walk; the walk only
// adds to them.
struct ScanTotals {
  std::int32_t directoryCount;
  std::int32_t badDirectoryCount;
  std::int32_t fileCount;
  std::int32_t badFileCount;
  std::int64_t byteCount;  // 64 bits: today's trees pass 2 GiB easily
};

// Adds `amount` to `counter`, stopping at the counter's largest value: a
// wrapped count would print a wrong, possibly negative, figure.
template <typename Counter>
void addSaturating(Counter& counter, std::uint64_t amount) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Counter>::max());
  const auto current = static_cast<std::uint64_t>(counter < 0 ? 0 : counter);
  counter = static_cast<Counter>(amount >= kMax - current ? kMax : current + amount);
}

// What the walks could not see. The front end keeps one for the run and
// hands it to both walks: a directory can be opened yet its files' sizes be
// out of reach, which only the counting walk notices, and the checking walk,
// which enters the same directories, reports it where it reaches that
// directory.
struct ScanGaps {
  bool incomplete = false;  // some directory could not be opened or read completely
  std::unordered_map<DirectoryIdentity, int, DirectoryIdentityHash> countingErrors;
};

enum class ScanPass {
  CountPass = 1,  // count only
  CheckPass = 2,  // count, check names, list the invalid ones
};

// Walks `directory` (the empty path is the root directory) and, with
// `recurse` set, every directory below it, adding to `totals`. Every
// subdirectory found adds to directoryCount, every file to fileCount. The
// CountPass adds each file's size to byteCount; the CheckPass does not read
// sizes (nobody looks at its byte total) but checks every name at `level`,
// counts the failures and writes each failing name to standard error: a
// directory's files before its subdirectories, a subdirectory's own line
// before anything inside it, all of them written before the call returns.
// Each directory is entered once however many entries lead to it, in both
// passes through its first entry in walk order; a later entry is counted
// and checked but not entered. Directories are opened relative to their
// parent, so no path is too long and no path has too many links. A directory that cannot be
// listed, or not completely, counts as what could be read of it; both passes
// note it in `gaps`, and the CheckPass writes a warning line for it where
// its contents would have come. Counters stop at their largest value
// instead of wrapping. The walk runs on one thread per usable processor; the
// result is the same on any number. Returns nothing: a walk cannot fail as a
// whole.
void scanTree(ScanTotals& totals, const std::string& directory, bool recurse, ScanPass pass,
              CheckLevel level, ScanGaps& gaps);

// scanTree on exactly `threads` threads (1 or more), for tests that compare
// thread counts.
void scanTreeOnThreads(ScanTotals& totals, const std::string& directory, bool recurse,
                       ScanPass pass, CheckLevel level, ScanGaps& gaps, std::size_t threads);

}  // namespace nmguard

#endif  // NMGUARD_SCAN_SCAN_H_
