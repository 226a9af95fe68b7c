#include "check/verdict/figures.h"

#include <algorithm>
#include <iterator>

#include "image/iso_layout.h"
#include "rules/media.h"

namespace nmguard {

bool treeCallsForAction(const OutcomeSummary& summary, bool strict) {
  return std::any_of(std::begin(kAllConsequences), std::end(kAllConsequences), [&](Consequence c) {
    return summary.total[static_cast<std::size_t>(c)] > 0 && calledForAction(c, strict);
  });
}

std::uint64_t imageSectors(const CheckedTree& tree) {
  const IsoLayout iso = finishIsoLayout(tree.layout, tree.fileSectors, tree.plan.iso);
  if (!tree.plan.genisoimageLayout()) return iso.total;
  return tree.udf.finish(iso).total;
}

std::vector<MediumFigures> mediaFigures(const CheckedTree& tree, const std::vector<Medium>& media) {
  const std::uint64_t needed = imageSectors(tree);
  std::vector<MediumFigures> figures;
  figures.reserve(media.size());
  for (const Medium m : media)
    figures.push_back({m, mediumSectors(m), needed, needed <= mediumSectors(m)});
  return figures;
}

}  // namespace nmguard
