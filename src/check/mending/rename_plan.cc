#include "check/mending/rename_plan.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "texts/json.h"
#include "texts/shell_quote.h"

namespace nmguard {
namespace {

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

}  // namespace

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
      if (dir.isSymlinkAt(e)) renamable[e] = false;
    }
    renames[d] = planDirectoryRenames(options, entries, renamable);
    if (renames[d].empty()) continue;
    const std::vector<std::string> others = namesLeftOut(dir, onDisk);
    if (!others.empty()) renames[d] = planDirectoryRenames(options, entries, renamable, others);
  }
  // Every directory is listed after the one holding it: backwards, what is
  // below a directory is renamed before the directory is.
  for (std::size_t d = count; d-- > 0;) {
    const CheckedDirectory& dir = *tree.listed[d];
    for (const PlannedRename& r : renames[d]) {
      plan.steps.push_back({joined(dir.path, dir.nameOf(r.entry)), joined(dir.path, r.name),
                            dir.isDirectory[r.entry]});
    }
  }
  // Each directory's path after the plan, parents first; and the paths
  // still too long where that loses the entry.
  const bool jolietLimit = limitsJolietPath(tree.plan.writer) &&
                           std::find(options.formats.begin(), options.formats.end(),
                                     DiscFormat::Joliet) != options.formats.end();
  if (!jolietLimit) return plan;
  std::vector<std::string> pathAfter(count);
  std::vector<bool> tooLong(count, false);
  for (std::size_t d = 0; d < count; ++d) {
    const CheckedDirectory& dir = *tree.listed[d];
    if (d > 0 && dir.parent != CheckedDirectory::kNotEntered) {
      const CheckedDirectory& parent = *tree.listed[dir.parent];
      const std::size_t entry = parent.subtrees[dir.slotInParent].entry;
      pathAfter[d] = joined(pathAfter[dir.parent], nameAfter(parent, renames[dir.parent], entry));
      tooLong[d] =
          tooLong[dir.parent] ||
          checkPathLength(DiscFormat::Joliet, EntryKind::DirectoryEntry, pathAfter[d]).has_value();
    }
    if (tooLong[d]) continue;  // the directory's own line stands for all below
    const std::vector<std::string> names = namesAfter(dir, renames[d]);
    for (std::size_t e = 0; e < names.size(); ++e) {
      if (dir.isSymlinkAt(e)) continue;
      const std::string path = joined(pathAfter[d], names[e]);
      if (const std::optional<Finding> f = checkPathLength(DiscFormat::Joliet, dir.kindOf(e), path))
        plan.pathsTooLong.push_back({path, dir.isDirectory[e], DiscFormat::Joliet, *f});
    }
  }
  return plan;
}

void writeRenamePlan(CheckOutput& out, const CheckedTree& tree, const RenamePlan& plan) {
  std::string& b = out.buffer();
  b += "Rename plan for ";
  appendShellQuoted(b, tree.shown);
  b += " (";
  appendJsonNumber(b, plan.steps.size());
  b += plan.steps.size() == 1 ? " rename):\n" : " renames):\n";
  for (const RenameStep& step : plan.steps) {
    b += "  ";
    appendShellQuoted(b, step.from + (step.directory ? "/" : ""));
    b += " -> ";
    appendShellQuoted(b, step.to + (step.directory ? "/" : ""));
    b += '\n';
    out.maybeFlush();
  }
  if (plan.pathsTooLong.empty()) return;
  b += "Paths still too long after the plan (";
  appendJsonNumber(b, plan.pathsTooLong.size());
  b += "):\n";
  for (const PathLeftTooLong& p : plan.pathsTooLong) {
    b += "  ";
    appendShellQuoted(b, p.path + (p.directory ? "/" : ""));
    b += ": ";
    b += formatName(p.format);
    b += ": path too long: ";
    appendJsonNumber(b, p.finding.length);
    b += " bytes, limit ";
    appendJsonNumber(b, p.finding.limit);
    b += "; shorten a directory above it\n";
  }
}

}  // namespace nmguard
