// What a selected format does to an entry, in the terms people act on: the
// findings of one entry in one format read together into outcomes, each
// with its consequence (lost, clash, renamed, mapped, reader) and a
// category that groups outcomes repeating one reason. Pure: reads a checked
// tree, which must not change while a cursor or the summary reads it;
// summarizeOutcomes alone runs on several threads (scan/parallel_walk.h),
// each job on directories of its own, its sums added on the calling
// thread.
#ifndef NMGUARD_CHECK_VERDICT_OUTCOMES_H_
#define NMGUARD_CHECK_VERDICT_OUTCOMES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/engine/path_order.h"
#include "check/engine/tree_check.h"
#include "image/image_plan.h"
#include "rules/disc_formats.h"

namespace nmguard {

// In the order of the summary's columns, the worst first: a writer that
// loses an entry, or makes two names one, or changes a name, calls for a
// decision; a name only upper-cased, or one a reader trips on, may not.
enum class Consequence {
  Lost,     // left out of the format's tree, or the writer refuses the image
  Clash,    // two names become one, and the writer renames at least one
  Renamed,  // recorded changed: characters replaced, cut, relocated
  Mapped,   // only letter case changes, as every reader of the format expects
  Reader,   // recorded as it is, but a common reader (Windows) trips on it
};

inline constexpr Consequence kAllConsequences[] = {Consequence::Lost, Consequence::Clash,
                                                   Consequence::Renamed, Consequence::Mapped,
                                                   Consequence::Reader};
inline constexpr std::size_t kConsequenceCount = std::size(kAllConsequences);

// Returns the consequence's name as the output spells it: "lost", "clash",
// "renamed", "mapped", "reader".
std::string_view consequenceName(Consequence consequence);

// Returns true for lost, clash and renamed, which make the exit status 1
// (with `strict`, every consequence does).
bool calledForAction(Consequence consequence, bool strict);

// What an outcome is about; outcomes of one consequence and category
// repeat one reason.
enum class OutcomeCategory {
  NameCut,                // cut to the format's length, characters maybe replaced too
  NameCharacters,         // characters replaced
  NameCase,               // only upper-cased
  Numbered,               // a clash the writer resolves by adding a number
  Merged,                 // a clash the writer leaves: both recorded under one name
  KeptAsItIs,             // recorded as it is, though the standard does not allow it
  CaseTwin,               // recorded beside a name that differs in letter case alone
  SymbolicLink,           // a link the format cannot hold
  LinkAsEmptyFile,        // a link the format holds as an empty file (beside Rock Ridge)
  TooDeep,                // a directory deeper than the format allows
  PathTooLong,            // a path longer than the format allows
  FileTooLarge,           // a file larger than the format allows
  WindowsName,            // a name Windows cannot open or keep
  Unencodable,            // a name the writer cannot encode, so it refuses the image
  SameJolietName,         // equal to another name once cut, so the writer refuses the image
  WideCharacterCompared,  // a character past U+FFFF the writer stops at as it sorts
  SpecialFile,            // a FIFO, socket or device the format's tree leaves out
  UnfollowableLink,       // a link -f cannot follow, which the writer leaves out
};

inline constexpr std::size_t kCategoryCount = 18;

// Returns true for the categories whose lost outcome leaves the entry out
// of the format's tree (rather than the image unbuilt).
bool leavesEntryOut(OutcomeCategory category);

// Returns the category in words for a group of outcomes, e.g. "name cut to
// length" or "a symbolic link".
std::string_view categoryName(OutcomeCategory category);

// One thing a format does to one entry.
struct Outcome {
  Consequence consequence;
  OutcomeCategory category;
  // The findings it comes from, as bits of their indexes in the entry's
  // findings in the format (an entry has far fewer than 32 in one format).
  std::uint32_t findings = 0;
};

// Calls `visit` with each of an entry's findings `found` that `o` comes
// from.
template <typename Visit>
void forEachFindingOf(const Outcome& o, const std::vector<StoredFinding>& found, Visit visit) {
  for (std::size_t i = 0; i < found.size() && i < 32; ++i) {
    if ((o.findings & (std::uint32_t{1} << i)) != 0) visit(found[i]);
  }
}

// Puts into `out` (cleared first) what `format` does to the entry `entry`
// of `dir` in the image of `plan`, from the entry's findings in that format
// (`findings`, as stored, in their order): one outcome for its name (cut,
// characters replaced, only upper-cased, or clashing with another), and one
// for each other finding; in the order of their first finding. Where the
// format leaves the entry out (leavesEntryOut), only the outcomes that say
// so.
void entryOutcomes(DiscFormat format, const ImagePlan& plan, const CheckedDirectory& dir,
                   const std::vector<StoredFinding>& findings, std::vector<Outcome>& out);

// Returns true when a Clash finding of `format` between the entry and
// `f.aux` of `dir` makes `writer` number a name (or record both under
// one), false when both names are recorded as they are and only a reader
// that ignores case sees one.
bool clashRenames(const ImagePlan& plan, DiscFormat format, const CheckedDirectory& dir,
                  const StoredFinding& f);

// What the selected formats do to a tree's entries, counted.
struct OutcomeSummary {
  // Entries with each consequence in each format, indexed by DiscFormat and
  // Consequence; an entry counts once for each consequence it has there.
  std::uint64_t byFormat[kDiscFormatCount][kConsequenceCount] = {};
  // Entries with each consequence in any selected format.
  std::uint64_t total[kConsequenceCount] = {};
  // Entries by format, consequence and category.
  std::uint64_t byCategory[kDiscFormatCount][kConsequenceCount][kCategoryCount] = {};
  // Entries that Windows, asked for them by name in each format, does not
  // open: the later of twins in letter case alone (it opens the earlier),
  // and names it reserves, cuts or refuses.
  std::uint64_t unopenable[kDiscFormatCount] = {};
  // Findings in no outcome: on the names of entries the format leaves out.
  std::uint64_t unsaidFindings[kDiscFormatCount] = {};
  // The directories that hold the entries byCategory counts.
  std::uint64_t categoryDirectories[kDiscFormatCount][kConsequenceCount][kCategoryCount] = {};
};

// Returns the summary of `tree` for `formats` (those it was checked for),
// counted on `threads` threads.
OutcomeSummary summarizeOutcomes(const CheckedTree& tree, const std::vector<DiscFormat>& formats,
                                 std::size_t threads);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_VERDICT_OUTCOMES_H_
