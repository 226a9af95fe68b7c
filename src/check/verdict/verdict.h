// Whether the named writer builds the image of a checked tree at all: the
// causes for which its command stops, each with the entries behind it, and
// a plan whose command builds the image instead where options alone make
// one. Pure: reads a checked tree and its summary.
#ifndef NMGUARD_CHECK_VERDICT_VERDICT_H_
#define NMGUARD_CHECK_VERDICT_VERDICT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/engine/tree_check.h"
#include "check/verdict/outcomes.h"
#include "image/image_plan.h"

namespace nmguard {

// Why a writer stops instead of writing the image, as measured.
enum class Refusal {
  SameJolietName,         // genisoimage: names equal in its Joliet tree once cut
  UndecodableName,        // genisoimage: a name for Joliet or UDF that is not UTF-8
  LargeFile,              // a file of 4 GiB or more that no extent of the image holds
  WideCharacterCompared,  // genisoimage: a character past U+FFFF met while sorting names
  LinkLoop,               // genisoimage -f: a link to a directory above it, followed without end
};

inline constexpr Refusal kAllRefusals[] = {Refusal::SameJolietName, Refusal::UndecodableName,
                                           Refusal::LargeFile, Refusal::WideCharacterCompared,
                                           Refusal::LinkLoop};

// Returns the refusal's name in JSON: "same_joliet_name", "undecodable_name",
// "large_file", "wide_character_compared", "link_loop".
std::string_view refusalName(Refusal refusal);

struct RefusalCause {
  Refusal refusal;
  std::uint64_t entries = 0;
  std::vector<std::string> examples;  // paths below the root of the first entries, in path order
};

// How many examples a cause keeps.
inline constexpr std::size_t kRefusalExamples = 5;

struct ImageVerdict {
  std::vector<RefusalCause> causes;  // those that occur, in kAllRefusals order
  // A plan that builds the image, changed from the tree's by options alone
  // (-joliet-long, -iso-level 3, the other writer), when there is one.
  std::optional<ImagePlan> instead;

  bool builds() const { return causes.empty(); }
};

// Returns the verdict on tree.plan for the tree checked for `formats`, whose
// outcomes `summary` counts.
ImageVerdict imageVerdict(const CheckedTree& tree, const std::vector<DiscFormat>& formats,
                          const OutcomeSummary& summary);

// Returns the command that builds the image of `plan` from `tree` (as
// writerCommand gives it, into imageFileName of the tree).
std::string treeImageCommand(const CheckedTree& tree, const ImagePlan& plan);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_VERDICT_VERDICT_H_
