// The figures a check ends in: the image's sectors against each medium, and
// whether the tree's outcomes call for action, which decides the exit
// status. Pure: reads a checked tree and its summary.
#ifndef NMGUARD_CHECK_VERDICT_FIGURES_H_
#define NMGUARD_CHECK_VERDICT_FIGURES_H_

#include <cstdint>
#include <vector>

#include "check/engine/tree_check.h"
#include "check/verdict/outcomes.h"
#include "rules/disc_formats.h"
#include "rules/media.h"

namespace nmguard {

// The media estimate of one tree for one medium.
struct MediumFigures {
  Medium medium;
  std::uint64_t capacity;  // sectors
  std::uint64_t needed;    // estimateSectors
  bool fits;
};

// Returns the sectors of the image of tree.plan (image/image_plan.h) as its
// writer lays it out: every directory's records, the path tables, the
// files' data once per file, and the writer's fixed parts.
std::uint64_t imageSectors(const CheckedTree& tree);

// Returns imageSectors(tree) against each of `media`.
std::vector<MediumFigures> mediaFigures(const CheckedTree& tree, const std::vector<Medium>& media);

// Returns true when `summary` holds an entry lost, made to clash or
// renamed, or with `strict` any finding at all: what makes the exit status 1.
bool treeCallsForAction(const OutcomeSummary& summary, bool strict);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_VERDICT_FIGURES_H_
