#include "check/verdict/advice.h"

#include <algorithm>
#include <iterator>

#include "check/verdict/figures.h"

namespace nmguard {
namespace {

std::uint32_t bitOf(DiscFormat format) {
  return std::uint32_t{1} << static_cast<unsigned>(format);
}

std::uint64_t entriesOf(const OutcomeSummary& summary, DiscFormat format, Consequence consequence,
                        OutcomeCategory category) {
  return summary.byCategory[static_cast<std::size_t>(format)][static_cast<std::size_t>(consequence)]
                           [static_cast<std::size_t>(category)];
}

// Whether renaming the entry mends the outcome: plainly (`strict` false),
// or only when reader trouble is mended too.
bool mendedByRenaming(OutcomeCategory category, bool strict) {
  switch (category) {
    case OutcomeCategory::NameCut:
    case OutcomeCategory::NameCharacters:
    case OutcomeCategory::Numbered:
    case OutcomeCategory::Merged:
    case OutcomeCategory::Unencodable:
    case OutcomeCategory::SameJolietName:
    case OutcomeCategory::WideCharacterCompared:
      return true;
    case OutcomeCategory::KeptAsItIs:
    case OutcomeCategory::CaseTwin:
    case OutcomeCategory::WindowsName:
      return strict;
    case OutcomeCategory::NameCase:
    case OutcomeCategory::SymbolicLink:
    case OutcomeCategory::LinkAsEmptyFile:
    case OutcomeCategory::TooDeep:
    case OutcomeCategory::PathTooLong:
    case OutcomeCategory::FileTooLarge:
    case OutcomeCategory::SpecialFile:
    case OutcomeCategory::UnfollowableLink:
      return false;
  }
  return false;
}

// Whether a renaming mends something of `format` in the tree, plainly or
// with `strict`.
bool renamingMends(const OutcomeSummary& summary, DiscFormat format, bool strict) {
  for (const Consequence c : kAllConsequences) {
    if (c == Consequence::Mapped) continue;
    for (std::size_t g = 0; g < kCategoryCount; ++g) {
      const auto category = static_cast<OutcomeCategory>(g);
      if (mendedByRenaming(category, strict) && entriesOf(summary, format, c, category) > 0)
        return true;
    }
  }
  return false;
}

// The image's formats that were checked, Rock Ridge first, then Joliet,
// UDF and the ISO 9660 level.
std::vector<DiscFormat> imageFormats(const ImagePlan& plan,
                                     const std::vector<DiscFormat>& checked) {
  std::vector<DiscFormat> image;
  if (plan.iso.rockRidge) image.push_back(DiscFormat::RockRidge);
  if (plan.iso.joliet) image.push_back(plan.jolietFormat());
  if (plan.udf) image.push_back(DiscFormat::Udf);
  image.push_back(plan.isoLevel);
  image.erase(std::remove_if(image.begin(), image.end(),
                             [&](DiscFormat f) {
                               return std::find(checked.begin(), checked.end(), f) == checked.end();
                             }),
              image.end());
  return image;
}

void measureMedia(Advice& advice, const CheckedTree& tree, const std::vector<Medium>& media) {
  std::vector<MediumFigures> figures = mediaFigures(tree, media);
  std::stable_sort(
      figures.begin(), figures.end(),
      [](const MediumFigures& a, const MediumFigures& b) { return a.capacity < b.capacity; });
  advice.sectors = imageSectors(tree);
  for (const MediumFigures& m : figures) {
    if (m.fits) {
      advice.fits = m.medium;
      break;
    }
    advice.tooSmall.push_back(m.medium);
  }
  if (advice.fits) return;
  std::vector<Medium> all(std::begin(kAllMedia), std::end(kAllMedia));
  std::stable_sort(all.begin(), all.end(),
                   [](Medium a, Medium b) { return mediumSectors(a) < mediumSectors(b); });
  for (const Medium m : all) {
    if (advice.sectors <= mediumSectors(m)) {
      advice.larger = m;
      break;
    }
  }
}

}  // namespace

Viewers viewersOf(std::uint32_t formats) {
  const auto holds = [formats](DiscFormat f) { return (formats & bitOf(f)) != 0; };
  const bool rockRidge = holds(DiscFormat::RockRidge);
  const bool windows =
      holds(DiscFormat::Joliet) || holds(DiscFormat::JolietLong) || holds(DiscFormat::Udf);
  if (rockRidge && windows) return Viewers::LinuxMacosWindows;
  if (rockRidge) return Viewers::LinuxMacos;
  if (windows) return Viewers::Windows;
  return Viewers::Iso9660Alone;
}

Advice adviseOn(const CheckedTree& tree, const OutcomeSummary& summary, const ImageVerdict& verdict,
                const std::vector<DiscFormat>& formats, const std::vector<Medium>& media,
                bool strict) {
  Advice advice;
  advice.unreadDirectories = tree.unreadable.size();
  advice.builds = verdict.builds();
  advice.callsForAction = treeCallsForAction(summary, strict);
  measureMedia(advice, tree, media);
  const ImagePlan& plan = tree.plan;
  const std::vector<DiscFormat> image = imageFormats(plan, formats);
  bool fix = false;
  bool fixStrict = false;
  for (const DiscFormat format : image) {
    const auto fi = static_cast<std::size_t>(format);
    // A plain ISO 9660 tree is seen only where the image has no other.
    const bool seen = !isIsoLevel(format) || image.size() == 1;
    TreeAdvice t;
    t.formats = bitOf(format);
    std::copy(std::begin(summary.byFormat[fi]), std::end(summary.byFormat[fi]), t.counts);
    if (!isIsoLevel(format)) t.unopenable = summary.unopenable[fi];
    if (seen) {
      const std::uint64_t* n = summary.byFormat[fi];
      if (n[static_cast<std::size_t>(Consequence::Lost)] +
              n[static_cast<std::size_t>(Consequence::Clash)] +
              n[static_cast<std::size_t>(Consequence::Renamed)] >
          0)
        advice.changedFormats |= t.formats;
      advice.unopenable = std::max(advice.unopenable, t.unopenable);
      if (format != DiscFormat::RockRidge) {
        advice.links = std::max(
            advice.links,
            entriesOf(summary, format, Consequence::Lost, OutcomeCategory::SymbolicLink) +
                entriesOf(summary, format, Consequence::Renamed, OutcomeCategory::LinkAsEmptyFile));
      }
      advice.largeFiles = std::max(advice.largeFiles, entriesOf(summary, format, Consequence::Lost,
                                                                OutcomeCategory::FileTooLarge));
      fix = fix || renamingMends(summary, format, strict);
      fixStrict = fixStrict || (!strict && renamingMends(summary, format, true));
    }
    const auto same =
        std::find_if(advice.trees.begin(), advice.trees.end(), [&](const TreeAdvice& o) {
          return o.unopenable == t.unopenable &&
                 std::equal(std::begin(o.counts), std::end(o.counts), std::begin(t.counts)) &&
                 isIsoLevel(format) == ((o.formats & (bitOf(plan.isoLevel))) != 0);
        });
    if (same != advice.trees.end()) {
      same->formats |= t.formats;
    } else {
      advice.trees.push_back(t);
    }
  }
  if (!advice.builds && verdict.instead) advice.next.push_back(NextStep::BuildInstead);
  if (fix) {
    advice.next.push_back(NextStep::Fix);
  } else if (fixStrict) {
    advice.next.push_back(NextStep::FixStrict);
  }
  if (advice.links > 0 && !plan.followLinks) advice.next.push_back(NextStep::FollowLinks);
  // A writer that stops for them has its cure in the command built instead.
  if (advice.largeFiles > 0 && plan.allowLimitedSize)
    advice.next.push_back(NextStep::WholeLargeFiles);
  if (!advice.fits) advice.next.push_back(NextStep::LargerMedium);
  return advice;
}

}  // namespace nmguard
