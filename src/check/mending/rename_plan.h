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
#include "check/verdict/outcomes.h"
#include "rules/name_mending.h"
#include "texts/stream_output.h"

namespace nmguard {

struct RenameStep {
  // Below the root, '/'-joined, as it is when the step runs: as before the
  // plan, since no directory above it is renamed before it.
  std::string from;
  std::string to;  // the same directory, the new name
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

// Entries that a selected format still loses or changes for a reason no
// name touches (a symbolic link, a special file, a file too large, a
// directory too deep), grouped by consequence and category as the
// report's findings are.
struct UnmendedGroup {
  Consequence consequence = Consequence::Lost;
  OutcomeCategory category = OutcomeCategory::SymbolicLink;
  std::uint64_t entries = 0;
  std::uint32_t formats = 0;  // a bit for each DiscFormat it is in
  struct Example {
    std::string path;  // below the root, '/'-joined
    bool directory = false;
  };
  std::vector<Example> examples;  // the first few in path order
};

// Examples an UnmendedGroup keeps.
inline constexpr std::size_t kUnmendedExamples = 3;

struct RenamePlan {
  std::vector<RenameStep> steps;              // in the order they run
  std::vector<PathLeftTooLong> pathsTooLong;  // in path order
  std::vector<UnmendedGroup> unmended;        // the worst consequence first
  std::uint64_t unmendedEntries = 0;          // in any group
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
// directory already too long is not reported again. The outcomes that call
// for action (with options.windows, a reader's trouble too) and that no
// rename mends are grouped in `unmended`.
RenamePlan planRenames(const CheckedTree& tree, const MendOptions& options,
                       const DirectoryNamesOnDisk& onDisk = {});

// Returns the steps of `plan` in path order (by `from`, as the report sorts
// paths), which is how the plan is shown; they run in the plan's order.
std::vector<const RenameStep*> stepsInPathOrder(const RenamePlan& plan);

// Returns true when the plan renames a directory and something below it,
// so that the order its steps run in matters.
bool renamesBelowARenamedDirectory(const RenamePlan& plan);

// Appends the plan in words: each step in path order, old and new path as
// they are before the plan, quoted as a shell reads them; then the paths
// the plan cannot mend and the entries no rename mends.
void writeRenamePlan(CheckOutput& out, const CheckedTree& tree, const RenamePlan& plan);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_MENDING_RENAME_PLAN_H_
