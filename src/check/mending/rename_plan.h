// A rename plan for a checked tree: the names to change so that the chosen
// formats record every entry as it is, in an order that can run: every
// step names a path that exists when it runs, a directory renamed after
// everything below it. The plan changes nothing; it is made from the
// tree's listing alone.
#ifndef NMGUARD_CHECK_MENDING_RENAME_PLAN_H_
#define NMGUARD_CHECK_MENDING_RENAME_PLAN_H_

#include <functional>
#include <string>
#include <vector>

#include "check/engine/tree_check.h"
#include "rules/name_mending.h"
#include "texts/stream_output.h"

namespace nmguard {

struct RenameStep {
  std::string from;  // below the root, '/'-joined, as it is when the step runs
  std::string to;    // the same directory, the new name
  bool directory = false;
};

// A path that a format still cannot hold after the plan: its names are
// mended, the path is too long all the same.
struct PathLeftTooLong {
  std::string path;  // below the root, '/'-joined, as it is after the plan
  bool directory = false;
  DiscFormat format;
  Finding finding;  // PathTooLong
};

struct RenamePlan {
  std::vector<RenameStep> steps;  // in the order they run
  std::vector<PathLeftTooLong> pathsTooLong;
};

// Every name in the directory at `directory` (below the root, '/'-joined)
// as the file system has it, hidden, excluded and of every kind; false when
// it cannot be listed.
using DirectoryNamesOnDisk =
    std::function<bool(const std::string& directory, std::vector<std::string>& names)>;

// Returns the plan for `tree` (checked for options.formats), whose image is
// tree.plan: every directory's planDirectoryRenames, deepest directories
// first; symbolic links keep their names. Where a directory has renames,
// its new names also avoid the names `onDisk` gives that the check left
// out. A path is checked after the plan against the limits whose breach
// loses the entry (Joliet's, when xorriso writes the image); one below a
// directory already too long is not reported again.
RenamePlan planRenames(const CheckedTree& tree, const MendOptions& options,
                       const DirectoryNamesOnDisk& onDisk = {});

// Appends the plan in words: each step, old and new path quoted as a shell
// reads them, then the paths the plan cannot mend.
void writeRenamePlan(CheckOutput& out, const CheckedTree& tree, const RenamePlan& plan);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_MENDING_RENAME_PLAN_H_
