#include "check/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/engine/tree_check.h"
#include "check/mending/apply.h"
#include "check/mending/rename_plan.h"
#include "check/options.h"
#include "check/report/escaping.h"
#include "check/report/report.h"
#include "check/verdict/figures.h"
#include "check/verdict/verdict.h"
#include "rules/media.h"
#include "scan/dir_listing.h"
#include "scan/parallel_walk.h"
#include "scan/progress.h"
#include "scan/renaming.h"
#include "scan/start_path.h"
#include "texts/json.h"
#include "texts/open_file.h"
#include "texts/output.h"
#include "texts/terminal.h"

#ifndef NMGUARD_VERSION
#define NMGUARD_VERSION "unknown"
#endif

namespace nmguard {
namespace {

constexpr std::string_view kHelp =
    "Usage: nmguard-check [OPTION]... DIR...\n"
    "  or:  nmguard-check --undo JOURNAL\n"
    "Predict what each disc format does to the names of the tree at each DIR:\n"
    "list every entry a format cannot hold as it is, and how full each medium\n"
    "would be.\n"
    "\n"
    "  --format LIST   check these formats (comma-separated; default: all of\n"
    "                  iso9660-1,iso9660-2,iso9660-3,joliet,joliet-long,rockridge,udf)\n"
    "  --media LIST    measure against these media (comma-separated; default:\n"
    "                  cd74,cd80,dvd5,dvd9,bd25,bd50)\n"
    "  --writer NAME   predict the image that NAME builds: xorriso or\n"
    "                  genisoimage (default: genisoimage when udf is selected,\n"
    "                  else xorriso)\n"
    "  --exclude GLOB  leave out every entry whose name matches GLOB, or, when\n"
    "                  GLOB holds a '/', whose path below DIR does (repeatable),\n"
    "                  as a writer's -m does\n"
    "  --exclude-from FILE\n"
    "                  the same for each pattern in FILE, one a line\n"
    "  --skip-hidden   leave out hidden entries, as NmGuard does (writers\n"
    "                  record them)\n"
    "  --follow-links  record what each symbolic link leads to, as a writer's\n"
    "                  -f does (by default a link is recorded as a link, which\n"
    "                  only Rock Ridge holds)\n"
    "  --json          write one JSON document instead of the tables (with\n"
    "                  --fix, instead of the plan)\n"
    "  --no-recurse    check each DIR's own entries only\n"
    "  --all           list every finding, one line each (by default findings that\n"
    "                  repeat are grouped and name-case changes are counted only)\n"
    "  --strict        findings that only change letter case or trouble a reader\n"
    "                  (Windows) also give exit status 1\n"
    "  --fix           print a plan of renames that makes the formats (default:\n"
    "                  joliet,rockridge,udf) record every name as it is, and\n"
    "                  change nothing; with --strict it mends reader trouble too\n"
    "  --apply         with --fix, carry the plan out in one DIR, never replacing\n"
    "                  an entry, and write a journal of it\n"
    "  --journal FILE  the journal of --apply (default: a file named with the\n"
    "                  date and time in the current directory)\n"
    "  --undo JOURNAL  reverse the renames the journal records, newest first\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit status: 0 the writer builds the image, no selected format loses,\n"
    "clashes or renames an entry and the tree fits at least one selected\n"
    "medium (names only upper-cased and trouble for a reader alone give 0\n"
    "unless --strict), 1 otherwise, 2 a tree not read completely or a write\n"
    "failed, 64 a usage error. With --fix: 0 the plan is empty and leaves\n"
    "nothing to mend, 1 it holds renames or leaves a path or an entry no\n"
    "rename mends; with --apply: 0 every rename done and nothing left, 1\n"
    "something left, 2 a rename not done; with --undo: 0 every rename\n"
    "reversed, 2 one not. See nmguard-check(1).\n";

// Returns 0, 1 or 2 for one tree, as the exit status counts it.
int treeStatus(const CheckedTree& tree, const OutcomeSummary& summary, const ImageVerdict& verdict,
               const CheckOptions& options) {
  if (!tree.complete()) return kCheckExitIncomplete;
  if (!verdict.builds() || treeCallsForAction(summary, options.strict)) return kCheckExitFindings;
  // The media list offers choices: one that holds the image is enough.
  const std::vector<MediumFigures> media = mediaFigures(tree, options.media);
  const bool fitsOne =
      std::any_of(media.begin(), media.end(), [](const MediumFigures& m) { return m.fits; });
  return fitsOne ? kCheckExitClean : kCheckExitFindings;
}

// Adds the patterns of each exclusion file, one a line (empty lines and a
// CR before the LF do not count), to `selection`. Returns false with
// `error` set when a file cannot be read.
bool readExcludeFiles(const std::vector<std::string>& files, TreeSelection& selection,
                      std::string& error) {
  for (const std::string& file : files) {
    std::string text;
    int openError = 0;
    if (!readWholeFile(file, text, openError)) {
      error = "cannot read exclude file '" + file + "'";
      if (openError != 0) error += std::string(": ") + std::strerror(openError);
      return false;
    }
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) selection.excludes.emplace_back(line);
      start = end + 1;
    }
  }
  return true;
}

int finishStreams(CheckOutput& out, CheckOutput& err, int status) {
  if (!out.finish()) {
    writeErrorLine(err, "write error on standard output");
    status = kCheckExitIncomplete;
  }
  if (!err.finish()) status = kCheckExitIncomplete;
  return status;
}

// The names on the disk of the tree's directories, read as the renames will
// find them: from the root, never through a link.
DirectoryNamesOnDisk namesOnDisk(const RenameTree& tree) {
  return [&tree](const std::string& directory, std::vector<std::string>& names) {
    TreeDirectory dir;
    return tree.openDirectory(directory, dir) == 0 && dir.listNames(names) == 0;
  };
}

// Returns true when two plans rename the same entries to the same names.
bool samePlan(const RenamePlan& a, const RenamePlan& b) {
  return std::equal(a.steps.begin(), a.steps.end(), b.steps.begin(), b.steps.end(),
                    [](const RenameStep& x, const RenameStep& y) {
                      return x.from == y.from && x.to == y.to && x.directory == y.directory;
                    });
}

// Returns true when what the plan leaves still calls for action: a path
// too long, or an entry no rename mends.
bool leavesFindings(const RenamePlan& plan) {
  return !plan.pathsTooLong.empty() || !plan.unmended.empty();
}

// Carries out `plan` of `tree` after checking the tree once more through
// `recheck`: a plan made of what is no longer there could rename the wrong
// entries. Returns the exit status.
int applyPlan(CheckOutput& out, CheckOutput& err, const CheckedTree& tree, const RenamePlan& plan,
              const CheckOptions& options, const std::function<CheckedTree()>& recheck) {
  const MendOptions mend{options.formats, options.strict, tree.plan.writer};
  if (!tree.complete()) {
    writeErrorLine(err, "the tree was not read completely; nothing renamed");
    return kCheckExitIncomplete;
  }
  // Locked before the second look, so that no other run renames between it
  // and the renames.
  RenameTree renaming;
  if (!openTreeForRenaming(renaming, tree.start, tree.shown, err)) return kCheckExitIncomplete;
  const CheckedTree again = recheck();
  std::vector<JournalStep> steps;
  std::string problem;
  if (!again.complete() || !samePlan(plan, planRenames(again, mend, namesOnDisk(renaming)))) {
    problem = "the tree changed while the plan was made";
  } else {
    problem = identifySteps(renaming, plan, steps);
  }
  if (!problem.empty()) {
    writeErrorLine(err, problem + "; nothing renamed");
    return kCheckExitIncomplete;
  }
  // The plan shows before the first rename; a plan that cannot be shown is
  // not carried out.
  if (!out.finish()) {
    writeErrorLine(err, "the plan could not be shown; nothing renamed");
    return kCheckExitIncomplete;
  }
  const std::string journal = options.journal.empty() ? defaultJournalPath() : options.journal;
  const int status = applySteps(renaming, tree.start, tree.shown, steps, journal, out, err);
  if (status != kCheckExitClean) return status;
  return leavesFindings(plan) ? kCheckExitFindings : kCheckExitClean;
}

// Writes the rename plan of one tree, in words or as the JSON object of
// the tree's argument `index` (from 0), and with --apply carries it out;
// returns 0, 1 or 2 for it, as the exit status counts it. A plan made of a
// tree read in part may rename onto a name not seen: it is shown, and the
// status says so.
int writePlan(CheckOutput& out, CheckOutput& err, const CheckedTree& tree, std::size_t index,
              const CheckOptions& options, int& shownTrees,
              const std::function<CheckedTree()>& recheck) {
  int status = kCheckExitClean;
  RenamePlan plan;
  if (tree.startRead) {
    RenameTree onDisk;
    const bool opened = onDisk.open(tree.start) == 0;
    plan = planRenames(tree, MendOptions{options.formats, options.strict, tree.plan.writer},
                       opened ? namesOnDisk(onDisk) : DirectoryNamesOnDisk());
    if (!plan.steps.empty() || leavesFindings(plan)) status = kCheckExitFindings;
  }
  if (options.json) {
    // Every tree has its object, as in the check's document.
    if (index > 0) out.buffer() += ',';
    out.buffer() += '\n';
    writeJsonPlan(out, tree, plan);
  } else if (tree.startRead) {
    if (shownTrees++ > 0) out.buffer() += '\n';
    writeRenamePlan(out, tree, plan);
    if (options.apply && !plan.steps.empty())
      return applyPlan(out, err, tree, plan, options, recheck);
  }
  if (!tree.complete()) status = kCheckExitIncomplete;
  out.maybeFlush();
  return status;
}

}  // namespace

int runNmGuardCheck(int argc, const char* const* argv) {
  CheckOutput out(stdout);
  CheckOutput err(stderr);
  std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  const ParsedCommandLine parsed = parseCheckCommandLine(args);
  switch (parsed.action) {
    case CheckAction::UsageError:
      writeErrorLine(err, parsed.error);
      err.buffer() += "Try 'nmguard-check --help' for more information.\n";
      return finishStreams(out, err, kCheckExitUsage);
    case CheckAction::Help:
      out.buffer() += kHelp;
      return finishStreams(out, err, kCheckExitClean);
    case CheckAction::Version:
      out.buffer() += "nmguard-check " NMGUARD_VERSION "\n";
      return finishStreams(out, err, kCheckExitClean);
    case CheckAction::Run:
      break;
  }
  const CheckOptions& options = parsed.options;
  // On a terminal a line wider than it would run on from its left edge;
  // into a file or pipe each line stays whole, for tools that read lines.
  if (!options.json) out.wrapAt(terminalColumns(stdout));
  if (!options.undo.empty()) return finishStreams(out, err, undoJournal(options.undo, out, err));
  TreeSelection selection;
  selection.hiddenEntries = !options.skipHidden;
  selection.followLinks = options.followLinks;
  selection.excludes = options.excludes;
  std::string error;
  if (!readExcludeFiles(options.excludeFiles, selection, error)) {
    writeErrorLine(err, error);
    return finishStreams(out, err, kCheckExitUsage);
  }
  if (options.json) {
    std::string& b = out.buffer();
    b += "{\"program\":\"nmguard-check\",\"version\":\"" NMGUARD_VERSION "\",\"formats\":[";
    for (std::size_t i = 0; i < options.formats.size(); ++i) {
      b += i > 0 ? ",\"" : "\"";
      b += formatName(options.formats[i]);
      b += '"';
    }
    b += "],\"media\":[";
    for (std::size_t i = 0; i < options.media.size(); ++i) {
      b += i > 0 ? ",\"" : "\"";
      b += mediumName(options.media[i]);
      b += '"';
    }
    b += "],\"trees\":[";
  }
  ReportOptions reportOptions;
  reportOptions.formats = options.formats;
  reportOptions.media = options.media;
  reportOptions.listAll = options.listAll;
  reportOptions.strict = options.strict;
  int status = kCheckExitClean;
  int shownTrees = 0;
  for (std::size_t i = 0; i < options.directories.size(); ++i) {
    const std::string& argument = options.directories[i];
    CheckedTree tree;
    if (argument.empty()) {
      // The empty path would be taken for the root directory.
      tree.findingCounts.assign(std::size(kAllDiscFormats), 0);
      tree.unreadable.emplace_back(argument, ENOENT);
      tree.startRead = false;
    } else {
      // Erased when the walk is done, before anything is written about it.
      ProgressLine line(StatusLine::onStderr(), TextId::MsgProgressCheck);
      CheckProgress progress;
      progress.due = [&line] { return line.due(); };
      progress.show = [&line](std::uint64_t directories, std::uint64_t files) {
        line.update(directories, files);
      };
      tree = checkTree(normalizeStartPath(argument), options.recurse, walkThreadCount(),
                       options.formats, options.writer, selection, progress);
    }
    for (const auto& [path, error] : tree.unreadable) {
      std::string message = "cannot read directory '";
      appendDisplayPath(message, path == tree.start ? tree.shown : path);
      message += "': ";
      message += describeListingError(error);
      writeErrorLine(err, message);
    }
    err.maybeFlush();
    if (options.fix) {
      const auto recheck = [&] {
        return checkTree(normalizeStartPath(argument), options.recurse, walkThreadCount(),
                         options.formats, options.writer, selection, CheckProgress());
      };
      status = std::max(status, writePlan(out, err, tree, i, options, shownTrees, recheck));
      continue;
    }
    const OutcomeSummary summary = summarizeOutcomes(tree, options.formats, walkThreadCount());
    const ImageVerdict verdict = imageVerdict(tree, options.formats, summary);
    status = std::max(status, treeStatus(tree, summary, verdict, options));
    if (options.json) {
      if (i > 0) out.buffer() += ',';
      out.buffer() += '\n';
      writeJsonTree(out, tree, summary, verdict, reportOptions, walkThreadCount());
    } else if (tree.startRead) {
      // A tree not read at all has no figures worth a table: the error says it.
      if (shownTrees++ > 0) out.buffer() += '\n';
      writeTextReport(out, tree, summary, verdict, reportOptions);
    }
    out.maybeFlush();
  }
  if (options.json) {
    out.buffer() += "\n],\"status\":";
    appendJsonNumber(out.buffer(), static_cast<std::uint64_t>(status));
    out.buffer() += "}\n";
  }
  return finishStreams(out, err, status);
}

}  // namespace nmguard
