/*
 * Works out which entries of a checked tree to rename and in what order, what no rename cures, and
 * prints the result. planRenames gets new names one directory at a time, turns them into steps
 * from the deepest directory up, then gathers the remaining findings and, where the writer limits
 * Joliet paths, the paths still too long. A step's paths name its directory as it was before the
 * plan, so the steps must run in the order of plan.steps. Printing sorts pointers to the steps and
 * leaves that order alone.
 */
#include "check/mending/rename_plan.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "check/engine/path_order.h"
#include "texts/json.h"
#include "texts/shell_quote.h"

namespace nmguard {
namespace {

// The root's path is empty, so its entries get no leading '/': "" and "a" give "a", "a" and "b"
// give "a/b".
std::string joined(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty()) path += '/';
  path += name;
  return path;
}

// The new names of one directory's entries: its own where the plan keeps
// it.
std::vector<std::string> namesAfter(const CheckedDirectory& dir,
                                    const std::vector<PlannedRename>& renames) {
  std::vector<std::string> names;
  names.reserve(dir.nameEnds.size());
  for (std::size_t e = 0; e < dir.nameEnds.size(); ++e)
    names.emplace_back(dir.nameOf(e));
  for (const PlannedRename& r : renames)
    names[r.entry] = r.name;
  return names;
}

// One entry's name after the plan; `renames` is in entry order, so a
// search finds it without building the directory's names again for each
// subdirectory.
std::string_view nameAfter(const CheckedDirectory& dir, const std::vector<PlannedRename>& renames,
                           std::size_t entry) {
  // The search stops at the first rename whose entry is not below the one sought. With renames for
  // entries 2 and 7, a search for 5 stops at 7, which is not 5, so entry 5 keeps its own name.
  const auto it =
      std::lower_bound(renames.begin(), renames.end(), entry,
                       [](const PlannedRename& r, std::size_t e) { return r.entry < e; });
  if (it != renames.end() && it->entry == entry) return it->name;
  return dir.nameOf(entry);
}

// The names of `dir` on the disk that are not among its entries.
std::vector<std::string> namesLeftOut(const CheckedDirectory& dir,
                                      const DirectoryNamesOnDisk& onDisk) {
  std::vector<std::string> all;
  // Without a way to read the disk, or when reading fails, the answer is the same as for no other
  // names, and the plan goes on with the listed entries alone.
  if (!onDisk || !onDisk(dir.path, all)) return {};
  std::set<std::string_view> listed;
  for (std::size_t e = 0; e < dir.nameEnds.size(); ++e)
    listed.insert(dir.nameOf(e));
  std::vector<std::string> others;
  for (std::string& name : all) {
    if (listed.count(name) == 0) others.push_back(std::move(name));
  }
  return others;
}

// Whether what an outcome is about stays whatever the entry is named.
bool noRenameMends(OutcomeCategory category) {
  // There is no default case, so a compiler can warn when a category is added without a decision
  // here.
  switch (category) {
    case OutcomeCategory::SymbolicLink:
    case OutcomeCategory::LinkAsEmptyFile:
    case OutcomeCategory::SpecialFile:
    case OutcomeCategory::UnfollowableLink:
    case OutcomeCategory::FileTooLarge:
    case OutcomeCategory::TooDeep:
      return true;
    case OutcomeCategory::NameCut:
    case OutcomeCategory::NameCharacters:
    case OutcomeCategory::NameCase:
    case OutcomeCategory::Numbered:
    case OutcomeCategory::Merged:
    case OutcomeCategory::KeptAsItIs:
    case OutcomeCategory::CaseTwin:
    case OutcomeCategory::PathTooLong:  // the plan measures paths after it itself
    case OutcomeCategory::WindowsName:
    case OutcomeCategory::Unencodable:
    case OutcomeCategory::SameJolietName:
    case OutcomeCategory::WideCharacterCompared:
      return false;
  }
  return false;
}

// Groups the tree's outcomes that call for action and that no rename
// mends into `plan`, reading the findings in path order as the report does.
void groupUnmended(const CheckedTree& tree, const MendOptions& options, RenamePlan& plan) {
  // One group for each pair of consequence and category. The smaller table inside the loop
  // collects one entry's formats first, so an entry that has the same trouble in several formats
  // is counted once in its group.
  UnmendedGroup groups[kConsequenceCount][kCategoryCount];
  EntryFindingsCursor cursor(tree, options.formats);
  std::vector<Outcome> outcomes;
  while (cursor.next()) {
    const CheckedDirectory& dir = cursor.directory();
    std::uint32_t formats[kConsequenceCount][kCategoryCount] = {};
    bool any = false;
    for (const DiscFormat format : options.formats) {
      const std::vector<StoredFinding>& found = cursor.findings(format);
      if (found.empty()) continue;
      entryOutcomes(format, tree.plan, dir, found, outcomes);
      for (const Outcome& o : outcomes) {
        if (!noRenameMends(o.category) || !calledForAction(o.consequence, options.windows))
          continue;
        // Each format has its own bit, 1 shifted by the enum's value: value 2 sets 4. Several
        // outcomes of one format in the same group set the same bit again.
        formats[static_cast<std::size_t>(o.consequence)][static_cast<std::size_t>(o.category)] |=
            std::uint32_t{1} << static_cast<unsigned>(format);
        any = true;
      }
    }
    if (!any) continue;
    // Counts the entry once even if it falls into several groups, so the groups' own counts can
    // add up to more than this.
    ++plan.unmendedEntries;
    for (std::size_t c = 0; c < kConsequenceCount; ++c) {
      for (std::size_t g = 0; g < kCategoryCount; ++g) {
        if (formats[c][g] == 0) continue;
        UnmendedGroup& group = groups[c][g];
        ++group.entries;
        group.formats |= formats[c][g];
        // Keeps the first entries the cursor meets, up to the limit; later ones are only counted.
        if (group.examples.size() < kUnmendedExamples)
          group.examples.push_back(
              {dir.pathOf(cursor.entry()), static_cast<bool>(dir.isDirectory[cursor.entry()])});
      }
    }
  }
  // Groups come out by consequence, in the order of kAllConsequences, then by category number;
  // empty ones are left out.
  for (const Consequence c : kAllConsequences) {
    for (std::size_t g = 0; g < kCategoryCount; ++g) {
      UnmendedGroup& group = groups[static_cast<std::size_t>(c)][g];
      if (group.entries == 0) continue;
      group.consequence = c;
      group.category = static_cast<OutcomeCategory>(g);
      plan.unmended.push_back(std::move(group));
    }
  }
}

// Appends a path of the plan quoted, a directory's with a '/'.
void appendPlanPath(std::string& out, const std::string& path, bool directory) {
  // The '/' is added before quoting, so it is quoted together with the path.
  appendShellQuoted(out, directory ? path + '/' : path);
}

}  // namespace

// The pointers lead into plan.steps, so they hold only while the plan lives and its steps are not
// added to or moved. The order is by bytes: "a-b" comes before "a/b", as '-' is below '/'.
std::vector<const RenameStep*> stepsInPathOrder(const RenamePlan& plan) {
  std::vector<const RenameStep*> ordered;
  ordered.reserve(plan.steps.size());
  for (const RenameStep& step : plan.steps)
    ordered.push_back(&step);
  std::sort(ordered.begin(), ordered.end(),
            [](const RenameStep* a, const RenameStep* b) { return a->from < b->from; });
  return ordered;
}

// Compares only `from` paths, which all describe the tree before the plan, so a directory's old
// path is a true prefix of the old paths below it.
bool renamesBelowARenamedDirectory(const RenamePlan& plan) {
  std::set<std::string_view> directories;
  for (const RenameStep& step : plan.steps) {
    if (step.directory) directories.insert(step.from);
  }
  if (directories.empty()) return false;
  for (const RenameStep& step : plan.steps) {
    const std::string_view from = step.from;
    // Walks up through the directories above the entry: for "a/b/c" it looks up "a/b" and then
    // "a", not the entry itself. The test for slash > 0 keeps slash - 1 from wrapping around.
    for (std::size_t slash = from.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = from.rfind('/', slash - 1)) {
      if (directories.count(from.substr(0, slash)) > 0) return true;
    }
  }
  return false;
}

RenamePlan planRenames(const CheckedTree& tree, const MendOptions& options,
                       const DirectoryNamesOnDisk& onDisk) {
  RenamePlan plan;
  const std::size_t count = tree.listed.size();
  std::vector<std::vector<PlannedRename>> renames(count);
  std::vector<DirectoryEntryName> entries;
  for (std::size_t d = 0; d < count; ++d) {
    const CheckedDirectory& dir = *tree.listed[d];
    entries.clear();
    std::vector<bool> renamable(dir.nameEnds.size(), true);
    for (std::size_t e = 0; e < dir.nameEnds.size(); ++e) {
      entries.push_back({dir.kindOf(e), dir.nameOf(e)});
      // A symbolic link stays in the list, so that indexes still match the directory's entries,
      // but it is marked as not to be renamed.
      if (dir.isSymlinkAt(e)) renamable[e] = false;
    }
    renames[d] = planDirectoryRenames(options, entries, renamable);
    // The disk is asked only about directories where something is to be renamed. If it holds names
    // the walk did not list, the directory is planned again with those names given too, and the
    // first result is dropped.
    if (renames[d].empty()) continue;
    const std::vector<std::string> others = namesLeftOut(dir, onDisk);
    if (!others.empty()) renames[d] = planDirectoryRenames(options, entries, renamable, others);
  }
  // Every directory is listed after the one holding it: backwards, what is
  // below a directory is renamed before the directory is.
  for (std::size_t d = count; d-- > 0;) {
    const CheckedDirectory& dir = *tree.listed[d];
    for (const PlannedRename& r : renames[d]) {
      // Both paths use the directory's old path, which is still right when the step runs. For "x"
      // to "w" and "x/y" to "x/z", the step in "x" comes first; the other way round "x/y" would no
      // longer exist.
      plan.steps.push_back({joined(dir.path, dir.nameOf(r.entry)), joined(dir.path, r.name),
                            dir.isDirectory[r.entry]});
    }
  }
  groupUnmended(tree, options, plan);
  // Each directory's path after the plan, parents first; and the paths
  // still too long where that loses the entry.
  const bool jolietLimit = limitsJolietPath(tree.plan.writer) &&
                           std::find(options.formats.begin(), options.formats.end(),
                                     DiscFormat::Joliet) != options.formats.end();
  // Otherwise pathsTooLong stays empty and the paths after the plan are not worked out.
  if (!jolietLimit) return plan;
  std::vector<std::string> pathAfter(count);
  std::vector<bool> tooLong(count, false);
  for (std::size_t d = 0; d < count; ++d) {
    const CheckedDirectory& dir = *tree.listed[d];
    if (d > 0 && dir.parent != CheckedDirectory::kNotEntered) {
      const CheckedDirectory& parent = *tree.listed[dir.parent];
      // The directory knows only its slot among its parent's subtrees; the slot gives the entry
      // index by which the parent's renames are searched.
      const std::size_t entry = parent.subtrees[dir.slotInParent].entry;
      pathAfter[d] = joined(pathAfter[dir.parent], nameAfter(parent, renames[dir.parent], entry));
      // Inherited from the parent, so the whole subtree below a directory that is too long is
      // passed over. That directory itself was reported when its parent's names were checked.
      tooLong[d] =
          tooLong[dir.parent] ||
          checkPathLength(DiscFormat::Joliet, EntryKind::DirectoryEntry, pathAfter[d]).has_value();
    }
    if (tooLong[d]) continue;  // the directory's own line stands for all below
    const std::vector<std::string> names = namesAfter(dir, renames[d]);
    for (std::size_t e = 0; e < names.size(); ++e) {
      if (dir.isSymlinkAt(e)) continue;
      // Measured with every planned rename above it applied, so a path that new names lengthen or
      // shorten is judged by its length after the plan.
      const std::string path = joined(pathAfter[d], names[e]);
      if (const std::optional<Finding> f = checkPathLength(DiscFormat::Joliet, dir.kindOf(e), path))
        plan.pathsTooLong.push_back({path, dir.isDirectory[e], DiscFormat::Joliet, *f});
    }
  }
  // The paths were found directory by directory; sorting puts them in byte order of their new
  // form.
  std::sort(plan.pathsTooLong.begin(), plan.pathsTooLong.end(),
            [](const PathLeftTooLong& a, const PathLeftTooLong& b) { return a.path < b.path; });
  return plan;
}

void writeRenamePlan(CheckOutput& out, const CheckedTree& tree, const RenamePlan& plan) {
  // The reference is held across maybeFlush below, so that call has to leave the same buffer
  // object in place.
  std::string& b = out.buffer();
  b += "Rename plan for ";
  appendShellQuoted(b, tree.shown);
  b += " (";
  appendJsonNumber(b, plan.steps.size());
  b += plan.steps.size() == 1 ? " rename):\n" : " renames):\n";
  // Shown by path, the steps no longer read in the order they run: the
  // order matters only where a directory holds renamed entries.
  if (renamesBelowARenamedDirectory(plan))
    b += "(paths as before the plan; renames run deepest first)\n";
  for (const RenameStep* step : stepsInPathOrder(plan)) {
    b += "  ";
    appendPlanPath(b, step->from, step->directory);
    b += " -> ";
    appendPlanPath(b, step->to, step->directory);
    b += '\n';
    out.maybeFlush();
  }
  if (!plan.pathsTooLong.empty()) {
    b += "Paths still too long after the plan (";
    appendJsonNumber(b, plan.pathsTooLong.size());
    b += "):\n";
    for (const PathLeftTooLong& p : plan.pathsTooLong) {
      b += "  ";
      appendPlanPath(b, p.path, p.directory);
      b += ": ";
      b += formatName(p.format);
      b += ": path too long: ";
      appendJsonNumber(b, p.finding.length);
      b += " bytes, limit ";
      appendJsonNumber(b, p.finding.limit);
      b += "; shorten a directory above it\n";
    }
  }
  if (plan.unmended.empty()) return;
  b += "Entries no rename mends (";
  // The number of entries, not the sum of the groups: one entry in two groups counts once here and
  // once in each group's line.
  appendJsonNumber(b, plan.unmendedEntries);
  b += "):\n";
  for (const UnmendedGroup& group : plan.unmended) {
    b += "  ";
    b += consequenceName(group.consequence);
    b += ", ";
    b += categoryName(group.category);
    b += ": ";
    appendJsonNumber(b, group.entries);
    b += group.entries == 1 ? " entry in " : " entries in ";
    bool first = true;
    // Reads the bits that groupUnmended set, in the order of kAllDiscFormats whatever order the
    // options gave. `first` puts the comma before each format but the first one printed.
    for (const DiscFormat format : kAllDiscFormats) {
      if ((group.formats & (std::uint32_t{1} << static_cast<unsigned>(format))) == 0) continue;
      b += first ? "" : ", ";
      first = false;
      b += formatName(format);
    }
    b += ", such as\n";
    for (const UnmendedGroup::Example& example : group.examples) {
      b += "    ";
      appendPlanPath(b, example.path, example.directory);
      b += '\n';
    }
    // A link is no name to mend; the writer can record what it leads to.
    if (group.category == OutcomeCategory::SymbolicLink ||
        group.category == OutcomeCategory::LinkAsEmptyFile)
      b += "    (a writer's -f records what a link leads to; check that with --follow-links)\n";
  }
}

}  // namespace nmguard
