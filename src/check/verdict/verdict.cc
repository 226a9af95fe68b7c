#include "check/verdict/verdict.h"

#include <algorithm>

namespace nmguard {
namespace {

// Returns true when `writer` refuses the image for some names its Joliet
// tree holds.
bool refusesSomeJolietNames(Writer writer) {
  return jolietRefusalBytes(writer, DiscFormat::Joliet) > 0;
}

// Returns true when `plan`'s writer stops for a file of 4 GiB or more.
bool refusesLargeFiles(const ImagePlan& plan) {
  return !plan.multiExtentFiles() && !plan.allowLimitedSize;
}

// Returns the refusal for which the writer of `plan` stops at the outcome
// `o` of an entry whose findings are `found`, if any.
std::optional<Refusal> refusalOf(const ImagePlan& plan, const Outcome& o,
                                 const std::vector<StoredFinding>& found) {
  switch (o.category) {
    case OutcomeCategory::SameJolietName:
      return Refusal::SameJolietName;
    case OutcomeCategory::Unencodable: {
      // Also a UDF name whose length wraps around, which is written.
      bool undecodable = false;
      forEachFindingOf(o, found, [&](const StoredFinding& f) {
        undecodable = undecodable || f.kind == FindingKind::CharacterNotAllowed;
      });
      if (undecodable) return Refusal::UndecodableName;
      return std::nullopt;
    }
    case OutcomeCategory::FileTooLarge:
      if (refusesLargeFiles(plan)) return Refusal::LargeFile;
      return std::nullopt;
    case OutcomeCategory::WideCharacterCompared:
      return Refusal::WideCharacterCompared;
    case OutcomeCategory::NameCut:
    case OutcomeCategory::NameCharacters:
    case OutcomeCategory::NameCase:
    case OutcomeCategory::Numbered:
    case OutcomeCategory::Merged:
    case OutcomeCategory::KeptAsItIs:
    case OutcomeCategory::CaseTwin:
    case OutcomeCategory::SymbolicLink:
    case OutcomeCategory::LinkAsEmptyFile:
    case OutcomeCategory::SpecialFile:
    case OutcomeCategory::UnfollowableLink:
    case OutcomeCategory::TooDeep:
    case OutcomeCategory::PathTooLong:
    case OutcomeCategory::WindowsName:
      break;
  }
  return std::nullopt;
}

// Returns true when a directory recorded again is one above the link that
// leads to it: the root, or a directory on the link's own path.
bool leadsAbove(const CheckedTree::Repeated& r) {
  return r.repeats.empty() ||
         (r.path.size() > r.repeats.size() && r.path.compare(0, r.repeats.size(), r.repeats) == 0 &&
          r.path[r.repeats.size()] == '/');
}

// Returns true when the walk may have found an entry the writer stops for:
// the pass that finds them is made only then.
bool mayRefuse(const CheckedTree& tree, const std::vector<DiscFormat>& formats,
               const OutcomeSummary& summary) {
  const ImagePlan& plan = tree.plan;
  if (tree.largeFiles > 0 && refusesLargeFiles(plan)) return true;
  if (plan.followLinks && followsLinkLoops(plan.writer, plan.iso.rockRidge) &&
      std::any_of(tree.repeated.begin(), tree.repeated.end(), leadsAbove))
    return true;
  if (!refusesSomeJolietNames(plan.writer) && !refusesUndecodableNames(plan.writer) &&
      !stopsAtComparedWideCharacter(plan.writer))
    return false;
  return std::any_of(formats.begin(), formats.end(), [&](DiscFormat f) {
    return windowsShowsNames(f) && summary.byFormat[static_cast<std::size_t>(
                                       f)][static_cast<std::size_t>(Consequence::Lost)] > 0;
  });
}

}  // namespace

std::string_view refusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::SameJolietName:
      return "same_joliet_name";
    case Refusal::UndecodableName:
      return "undecodable_name";
    case Refusal::LargeFile:
      return "large_file";
    case Refusal::WideCharacterCompared:
      return "wide_character_compared";
    case Refusal::LinkLoop:
      return "link_loop";
  }
  return "";
}

namespace {

// The causes for which the writer of tree.plan stops, in kAllRefusals
// order, those that occur only; `apartWhenLong` says whether -joliet-long
// tells apart every pair of names its Joliet tree makes one.
std::vector<RefusalCause> refusalCauses(const CheckedTree& tree,
                                        const std::vector<DiscFormat>& formats,
                                        bool& apartWhenLong) {
  const ImagePlan& plan = tree.plan;
  RefusalCause found[std::size(kAllRefusals)] = {{Refusal::SameJolietName, 0, {}},
                                                 {Refusal::UndecodableName, 0, {}},
                                                 {Refusal::LargeFile, 0, {}},
                                                 {Refusal::WideCharacterCompared, 0, {}},
                                                 {Refusal::LinkLoop, 0, {}}};
  apartWhenLong = true;
  const auto noteSameNames = [&](DiscFormat format, const CheckedDirectory& dir, const Outcome& o,
                                 const std::vector<StoredFinding>& findings) {
    forEachFindingOf(o, findings, [&](const StoredFinding& f) {
      apartWhenLong = apartWhenLong && format == DiscFormat::Joliet &&
                      !refusesJolietNames(plan.writer, DiscFormat::JolietLong, dir.nameOf(f.entry),
                                          dir.nameOf(f.aux));
    });
  };
  EntryFindingsCursor cursor(tree, formats);
  std::vector<Outcome> outcomes;
  while (cursor.next()) {
    const CheckedDirectory& dir = cursor.directory();
    bool counted[std::size(kAllRefusals)] = {};
    for (const DiscFormat format : formats) {
      const std::vector<StoredFinding>& findings = cursor.findings(format);
      if (findings.empty()) continue;
      entryOutcomes(format, plan, dir, findings, outcomes);
      for (const Outcome& o : outcomes) {
        const std::optional<Refusal> r = refusalOf(plan, o, findings);
        if (!r) continue;
        if (*r == Refusal::SameJolietName) noteSameNames(format, dir, o, findings);
        const auto ri = static_cast<std::size_t>(*r);
        if (counted[ri]) continue;
        counted[ri] = true;
        ++found[ri].entries;
        if (found[ri].examples.size() < kRefusalExamples)
          found[ri].examples.push_back(dir.pathOf(cursor.entry()));
      }
    }
  }
  if (plan.followLinks && followsLinkLoops(plan.writer, plan.iso.rockRidge)) {
    RefusalCause& loops = found[static_cast<std::size_t>(Refusal::LinkLoop)];
    for (const CheckedTree::Repeated& r : tree.repeated) {
      if (!leadsAbove(r)) continue;
      ++loops.entries;
      if (loops.examples.size() < kRefusalExamples) loops.examples.push_back(r.path);
    }
  }
  std::vector<RefusalCause> causes;
  for (RefusalCause& cause : found) {
    if (cause.entries > 0) causes.push_back(std::move(cause));
  }
  return causes;
}

// Returns a plan changed from `plan` by options alone that builds the
// image despite `causes`, or nothing.
std::optional<ImagePlan> planThatBuilds(const ImagePlan& plan,
                                        const std::vector<RefusalCause>& causes, bool apartWhenLong,
                                        bool largeFiles) {
  // Cause by cause; a writer changed last, so that it keeps what the other
  // causes asked for.
  ImagePlan instead = plan;
  bool otherWriter = false;
  for (const RefusalCause& cause : causes) {
    switch (cause.refusal) {
      case Refusal::SameJolietName:
        if (!plan.jolietLong && apartWhenLong) {
          instead.jolietLong = true;
        } else {
          otherWriter = true;
        }
        break;
      case Refusal::UndecodableName:
      case Refusal::WideCharacterCompared:
      case Refusal::LinkLoop:
        otherWriter = true;
        break;
      case Refusal::LargeFile:
        if (writesMultiExtentFiles(plan.writer)) {
          instead.iso.level = 3;
          instead.isoLevel = DiscFormat::Iso9660Level3;
        } else {
          otherWriter = true;
        }
        break;
    }
  }
  if (otherWriter) {
    const auto* const other =
        std::find_if(std::begin(kAllWriters), std::end(kAllWriters), [&](Writer w) {
          return w != plan.writer && (!plan.udf || writesUdf(w)) && !refusesSomeJolietNames(w) &&
                 !refusesUndecodableNames(w) && !stopsAtComparedWideCharacter(w) &&
                 !followsLinkLoops(w, plan.iso.rockRidge);
        });
    if (other == std::end(kAllWriters)) return std::nullopt;
    instead.writer = *other;
    instead.writerNamed = true;
    instead.jolietLong = plan.jolietLong;
    instead.allowLimitedSize = false;
    if (largeFiles && writesMultiExtentFiles(*other)) {
      instead.iso.level = 3;
      instead.isoLevel = DiscFormat::Iso9660Level3;
    }
  }
  if (largeFiles && refusesLargeFiles(instead)) return std::nullopt;
  return instead;
}

}  // namespace

ImageVerdict imageVerdict(const CheckedTree& tree, const std::vector<DiscFormat>& formats,
                          const OutcomeSummary& summary) {
  ImageVerdict verdict;
  if (!mayRefuse(tree, formats, summary)) return verdict;
  bool apartWhenLong = true;
  verdict.causes = refusalCauses(tree, formats, apartWhenLong);
  if (!verdict.builds())
    verdict.instead = planThatBuilds(tree.plan, verdict.causes, apartWhenLong, tree.largeFiles > 0);
  return verdict;
}

std::string treeImageCommand(const CheckedTree& tree, const ImagePlan& plan) {
  return writerCommand(plan, tree.source, imageFileName(tree.source.directory));
}

}  // namespace nmguard
