// The answer a check opens with: whether the image is built, the smallest
// medium it fits, what each of the image's trees does to the entries that
// people see, and the steps that would help, each once. Pure: reads a
// checked tree, its summary and its verdict.
#ifndef NMGUARD_CHECK_VERDICT_ADVICE_H_
#define NMGUARD_CHECK_VERDICT_ADVICE_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "check/engine/tree_check.h"
#include "check/verdict/outcomes.h"
#include "check/verdict/verdict.h"
#include "rules/disc_formats.h"
#include "rules/media.h"

namespace nmguard {

// A tree of the image as people meet it: the ISO 9660 tree with Rock Ridge
// is what Linux and macOS show, Joliet and UDF what Windows shows, the
// plain ISO 9660 tree what a reader without any of them shows.
// Who sees a tree: a system reads Rock Ridge where it is, else Joliet or
// UDF; only a reader of none of them reads the plain ISO 9660 names.
enum class Viewers { LinuxMacos, Windows, LinuxMacosWindows, Iso9660Alone };

// Returns who sees the trees of `formats` (bits of DiscFormat).
Viewers viewersOf(std::uint32_t formats);

struct TreeAdvice {
  std::uint32_t formats = 0;  // bits of the image's formats with these counts, in table order
  std::uint64_t counts[kConsequenceCount] = {};
  // Of the reader findings: entries a reader cannot open at all (one of
  // twins in case alone, a name Windows reserves).
  std::uint64_t unopenable = 0;
};

enum class NextStep {
  BuildInstead,     // the command that builds the image instead
  Fix,              // --fix: renames keep every name in the trees people see
  FixStrict,        // --fix --strict: renames also mend what a reader cannot open
  FollowLinks,      // --follow-links: links are lost or empty outside Rock Ridge
  WholeLargeFiles,  // files of 4 GiB or more whole in UDF alone: xorriso at level 3
  LargerMedium,     // the tree fits none of the selected media
};

struct Advice {
  std::uint64_t unreadDirectories = 0;  // what the verdict cannot speak for
  bool builds = true;
  bool callsForAction = false;  // as the exit status counts it
  std::uint64_t sectors = 0;
  std::optional<Medium> fits;    // the smallest selected medium that holds the image
  std::vector<Medium> tooSmall;  // the selected media smaller than that, or all of them
  // The smallest medium of all that holds the image, when no selected one
  // does.
  std::optional<Medium> larger;
  // The image's trees that were checked, Rock Ridge first and ISO 9660
  // last; trees with the same counts share one.
  std::vector<TreeAdvice> trees;
  // Formats of the trees that Linux, macOS and Windows show (all but a
  // plain ISO 9660 tree, unless it is the only one) with an entry lost,
  // clashing or renamed.
  std::uint32_t changedFormats = 0;
  std::uint64_t unopenable = 0;  // the most of any tree people see
  std::uint64_t links = 0;       // symbolic links lost or empty outside Rock Ridge
  std::uint64_t largeFiles = 0;  // files of 4 GiB or more cut where people see them
  std::vector<NextStep> next;    // each once, the most useful first

  // Returns true when nothing calls for action and no reader is stopped.
  bool nothingToDo() const {
    return unreadDirectories == 0 && builds && fits && !callsForAction && unopenable == 0 &&
           changedFormats == 0;
  }
};

// Returns the advice on `tree` checked for `formats` (in table order) and
// measured against `media`.
Advice adviseOn(const CheckedTree& tree, const OutcomeSummary& summary, const ImageVerdict& verdict,
                const std::vector<DiscFormat>& formats, const std::vector<Medium>& media,
                bool strict);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_VERDICT_ADVICE_H_
