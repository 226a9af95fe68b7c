#include "check/mending/apply.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "scan/dir_listing.h"
#include "scan/renaming.h"
#include "texts/open_file.h"
#include "texts/path_separator.h"
#include "texts/shell_quote.h"

namespace nmguard {
namespace {

// The longest journal an undo reads: far beyond a plan of millions of
// renames, and a bound for a file that is no journal at all.
constexpr std::uint64_t kMostJournalBytes = std::uint64_t{1} << 30;

std::string shellQuoted(std::string_view path) {
  std::string out;
  appendShellQuoted(out, path);
  return out;
}

std::string stepText(const JournalStep& s) {
  const char* slash = s.directory ? "/" : "";
  return shellQuoted(s.from + slash) + " -> " + shellQuoted(s.to + slash);
}

// The directory part of a path below the tree ("" for the root) and the
// entry's name.
std::string directoryOf(const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string::npos ? "" : relative.substr(0, slash);
}

std::string nameOf(const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// The directory a file at `path` is in, as the system takes it.
std::string directoryPart(const std::string& path) {
  const std::size_t end = path.find_last_of(std::string("/") + kPathSeparator);
  if (end == std::string::npos) return ".";
  if (end == 0) return path.substr(0, 1);
  std::string dir = path.substr(0, end);
  // "C:" alone is the drive's current directory, not its root.
  if (dir.size() == 2 && dir[1] == ':') dir += kPathSeparator;
  return dir;
}

// Where the journal must not be: inside the tree, where it would be one
// more name the plan did not see, under whatever path (a second mount of
// the tree, a link to it). Returns why it cannot be made there, or the
// empty string.
std::string journalPlaceProblem(const RenameTree& tree, const std::string& journalPath) {
  bool inside = false;
  if (const int e = tree.holdsDirectory(directoryPart(journalPath), inside))
    return "cannot write the journal " + shellQuoted(journalPath) + ": " + describeListingError(e);
  if (inside)
    return "the journal " + shellQuoted(journalPath) +
           " would be inside the tree it records; give --journal FILE outside it";
  return "";
}

// Opens the directory a step renames in and checks that it is the one
// recorded. Returns the empty string, or why the step cannot run there.
std::string openStepDirectory(const RenameTree& tree, const JournalStep& s, TreeDirectory& dir) {
  if (const int e = tree.openDirectory(directoryOf(s.from), dir)) {
    if (isNotThereError(e) || isLinkOnTheWayError(e))
      return "its directory is not where it was (moved, removed or replaced by a link)";
    return "its directory cannot be opened: " + describeListingError(e);
  }
  if (!sameEntry(s.parent, dir.identity()))
    return "its directory is not the one it was (moved or replaced)";
  return "";
}

std::string notRenamedReason(const RenameOutcome& o) {
  switch (o.result) {
    case RenameResult::Renamed:
      return "";
    case RenameResult::TargetExists:
      return "an entry of the new name appeared since the plan was made";
    case RenameResult::Changed:
      return "the entry changed since the plan was made (replaced, moved or removed)";
    case RenameResult::Failed:
      return describeListingError(o.error);
  }
  return "";
}

// Says once per run that a file system made the renames fall back.
class FallBackNote {
 public:
  FallBackNote(CheckOutput& err, std::string shown) : err_(err), shown_(std::move(shown)) {}
  void note(const RenameOutcome& o) {
    if (!o.fellBack || said_) return;
    said_ = true;
    writeErrorLine(err_, "the file system of " + shellQuoted(shown_) +
                             " has no rename that refuses to replace an entry: each new name "
                             "was claimed by an empty entry just before its rename instead");
  }

 private:
  CheckOutput& err_;
  std::string shown_;
  bool said_ = false;
};

}  // namespace

std::string defaultJournalPath() {
  const std::time_t now = std::time(nullptr);
  char stamp[32] = "";
  // The program has one thread here; localtime's shared result is safe.
  const std::tm* local = std::localtime(&now);  // NOLINT(concurrency-mt-unsafe)
  if (local != nullptr) (void)std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", local);
  return std::string("nmguard-check-renames-") + stamp + ".journal";
}

bool openTreeForRenaming(RenameTree& tree, const std::string& path, const std::string& shown,
                         CheckOutput& err) {
  int e = tree.open(path);
  if (e == 0) e = tree.lock();
  if (e == 0) return true;
  if (e == RenameTree::kTreeBusy) {
    writeErrorLine(err, "another nmguard-check is renaming in " + shellQuoted(shown) +
                            " (--apply or --undo); nothing renamed");
  } else {
    writeErrorLine(err, "cannot open " + shellQuoted(shown) +
                            " for renaming: " + describeListingError(e) + "; nothing renamed");
  }
  return false;
}

std::string identifySteps(const RenameTree& tree, const RenamePlan& plan,
                          std::vector<JournalStep>& steps) {
  steps.clear();
  TreeDirectory dir;
  std::string open = "\n";  // no directory is named so
  for (const RenameStep& s : plan.steps) {
    JournalStep step;
    step.from = s.from;
    step.to = s.to;
    step.directory = s.directory;
    // The plan lists a directory's renames together: one open serves them.
    const std::string where = directoryOf(s.from);
    if (where != open) {
      if (const int e = tree.openDirectory(where, dir)) {
        // Renames go from the root without following a link, so that none
        // leaves the tree; a directory reached through one is not renamed in.
        if (isLinkOnTheWayError(e))
          return shellQuoted(where) +
                 ": a directory on the way is a symbolic link, and --apply "
                 "renames only in the tree itself";
        return shellQuoted(where) + ": " + describeListingError(e);
      }
      open = where;
    }
    step.parent = dir.identity();
    if (const int e = dir.identify(nameOf(s.from), step.identity))
      return shellQuoted(s.from) + ": " + describeListingError(e);
    steps.push_back(std::move(step));
  }
  return "";
}

int applySteps(const RenameTree& tree, const std::string& root, const std::string& shown,
               const std::vector<JournalStep>& steps, const std::string& journalPath,
               CheckOutput& out, CheckOutput& err, const ApplyHooks& hooks) {
  std::string absoluteRoot;
  std::string problem;
  if (const int e = absolutePath(root, absoluteRoot)) {
    problem = "cannot find the tree's absolute path: " + describeListingError(e);
  } else {
    problem = journalPlaceProblem(tree, journalPath);
  }
  if (!problem.empty()) {
    writeErrorLine(err, problem + "; nothing renamed");
    return 2;
  }
  RecordFile journal;
  JournalWriter lines;
  const std::string named = "the journal " + shellQuoted(journalPath);
  if (const int e = journal.create(journalPath)) {
    writeErrorLine(err,
                   "cannot make " + named + ": " + describeListingError(e) + "; nothing renamed");
    return 2;
  }
  const std::string plan = lines.plan(absoluteRoot, tree.identity(), steps);
  // All the room the journal will take, before anything is renamed: a full
  // disk or a file size limit then stops the run here, not in a mark.
  const std::uint64_t room = plan.size() + lines.marksAtMost();
  int e = journal.reserve(room);
  if (e == 0) e = journal.append(plan);
  if (e != 0) {
    journal.discard(journalPath);
    writeErrorLine(err, "cannot write " + named + " (" + std::to_string(room) +
                            " bytes): " + describeListingError(e) + "; nothing renamed");
    return 2;
  }
  const std::string undo = "To undo: nmguard-check --undo " + shellQuoted(journalPath) + '\n';
  std::size_t renamed = 0;
  std::size_t notRenamed = 0;
  const auto counted = [&] {
    return "Renamed " + std::to_string(renamed) + " of " + std::to_string(steps.size()) + " in " +
           shellQuoted(shown);
  };
  // Each line is on the disk before the run goes on; a journal removed
  // meanwhile could no longer undo what follows, so the run stops.
  const auto record = [&](const std::string& text) {
    const int error = journal.append(text);
    if (error != 0) {
      writeErrorLine(err,
                     "cannot write " + named + ": " + describeListingError(error) + "; stopped");
      out.buffer() += counted() + '\n' + undo;
      return false;
    }
    if (!journal.stillNamed()) {
      writeErrorLine(err, named + " was removed during the run; stopped");
      out.buffer() += counted() + "; they cannot be undone without the journal\n";
      return false;
    }
    return true;
  };
  FallBackNote fellBack(err, shown);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const JournalStep& s = steps[i];
    // The mark is on the disk before the rename, so that a journal never
    // misses a rename that happened.
    if (!record(lines.begun(i))) return 2;
    if (hooks.beforeRename && !hooks.beforeRename(i)) return 2;
    TreeDirectory dir;
    std::string reason = openStepDirectory(tree, s, dir);
    RenameOutcome outcome;
    if (reason.empty()) {
      outcome = dir.rename(nameOf(s.from), nameOf(s.to), s.identity);
      fellBack.note(outcome);
      reason = notRenamedReason(outcome);
    }
    if (hooks.afterRename && !hooks.afterRename(i)) return 2;
    std::string mark;
    if (reason.empty()) {
      ++renamed;
      mark = lines.done(i, outcome.after);
    } else {
      ++notRenamed;
      writeErrorLine(err, "not renamed: " + stepText(s) + ": " + reason);
      mark = lines.notDone(i, reason);
    }
    if (!record(mark)) return 2;
  }
  if (!record(lines.finished(renamed, notRenamed))) return 2;
  // The room kept for marks not written is of no use now; a journal left
  // longer is read all the same.
  (void)journal.trim();
  out.buffer() += counted() + "; journal: " + shellQuoted(journalPath) + '\n' + undo;
  return notRenamed == 0 ? 0 : 2;
}

namespace {

enum class Undone { Reversed, AlreadyUndone, NotHappened, Failed };

// Undoes one step if it happened; one that cannot be undone is said on
// `err`.
Undone undoStep(const RenameTree& tree, const Journal& journal, std::size_t i, CheckOutput& err,
                FallBackNote& fellBack) {
  const JournalStep& s = journal.steps[i];
  const bool mayHaveRun =
      journal.states[i] == StepState::Begun || journal.states[i] == StepState::Done;
  const auto cannot = [&](const std::string& why) {
    writeErrorLine(err, "cannot undo " + stepText(s) + ": " + why);
    return Undone::Failed;
  };
  TreeDirectory dir;
  const std::string misplaced = openStepDirectory(tree, s, dir);
  if (!misplaced.empty()) return mayHaveRun ? cannot(misplaced) : Undone::NotHappened;
  // What is on the disk decides, not the marks: a crash may come between a
  // rename and its mark, and only the recorded identity at the new name
  // shows that this entry was renamed.
  EntryIdentity now;
  if (dir.identify(nameOf(s.to), now) == 0) {
    const std::optional<EntryIdentity>& renamedAs = journal.renamedAs[i];
    if ((renamedAs && sameEntry(*renamedAs, now)) || sameEntry(s.identity, now)) {
      const RenameOutcome o = dir.rename(nameOf(s.to), nameOf(s.from), now);
      fellBack.note(o);
      if (o.result == RenameResult::Renamed) return Undone::Reversed;
      if (o.result == RenameResult::TargetExists)
        return cannot("an entry of the old name is there again");
      return cannot(notRenamedReason(o));
    }
  }
  if (dir.identify(nameOf(s.from), now) == 0) {
    const std::optional<EntryIdentity>& renamedAs = journal.renamedAs[i];
    const bool same = sameEntry(s.identity, now) || (renamedAs && sameEntry(*renamedAs, now));
    // Marked done and at its old name again: an undo (or a hand) took it
    // back already.
    if (same && journal.states[i] == StepState::Done) return Undone::AlreadyUndone;
    if (sameEntry(s.identity, now)) return Undone::NotHappened;
  }
  // Never renamed, and gone or replaced since: not ours.
  if (!mayHaveRun) return Undone::NotHappened;
  return cannot("the entry renamed is at neither name (moved or removed since)");
}

}  // namespace

int undoJournal(const std::string& journalPath, CheckOutput& out, CheckOutput& err) {
  const auto refuse = [&](const std::string& why) {
    writeErrorLine(err, "cannot undo from " + shellQuoted(journalPath) + ": " + why);
    return 2;
  };
  std::error_code ec;
  const std::filesystem::file_status status =
      std::filesystem::status(std::filesystem::u8path(journalPath), ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return refuse("it is not a regular file; nothing renamed");
  std::string text;
  int readError = 0;
  if (!readWholeFile(journalPath, text, readError, kMostJournalBytes)) {
    if (readError == EFBIG) return refuse("it is longer than any journal; nothing renamed");
    writeErrorLine(err, "cannot read the journal " + shellQuoted(journalPath) + ": " +
                            describeListingError(readError != 0 ? readError : EIO));
    return 2;
  }
  Journal journal;
  const std::string broken = readJournal(text, journal);
  if (!broken.empty()) return refuse(broken + "; nothing renamed");
  if (!journal.planWritten) {
    out.buffer() += "Nothing to undo from " + shellQuoted(journalPath) +
                    ": its run stopped before its plan was on the disk, and so renamed nothing\n";
    return 0;
  }
  RenameTree tree;
  if (!openTreeForRenaming(tree, journal.tree, journal.tree, err)) return 2;
  if (!sameEntry(journal.treeIdentity, tree.identity()))
    return refuse("the directory " + shellQuoted(journal.tree) +
                  " is not the tree it records (moved or replaced since); nothing renamed");
  std::size_t reversed = 0;
  std::size_t alreadyUndone = 0;
  std::size_t notHappened = 0;
  std::size_t failed = 0;
  FallBackNote fellBack(err, journal.tree);
  for (std::size_t i = journal.steps.size(); i-- > 0;) {
    switch (undoStep(tree, journal, i, err, fellBack)) {
      case Undone::Reversed:
        ++reversed;
        break;
      case Undone::AlreadyUndone:
        ++alreadyUndone;
        break;
      case Undone::NotHappened:
        ++notHappened;
        break;
      case Undone::Failed:
        ++failed;
        break;
    }
  }
  std::string& b = out.buffer();
  const char* const wereUndone =
      alreadyUndone == 1 ? " was undone already" : " were undone already";
  if (reversed == 0 && failed == 0 && alreadyUndone > 0) {
    // A second undo: its renames did happen, and are gone again.
    b += "Nothing to undo from " + shellQuoted(journalPath) + ": its " +
         std::to_string(alreadyUndone) + (alreadyUndone == 1 ? " rename" : " renames") + wereUndone;
  } else {
    b += "Undone from " + shellQuoted(journalPath) + ": " + std::to_string(reversed) +
         (reversed == 1 ? " rename" : " renames") + " reversed";
    if (alreadyUndone > 0) b += ", " + std::to_string(alreadyUndone) + wereUndone;
  }
  if (notHappened > 0) b += ", " + std::to_string(notHappened) + " had not happened";
  if (failed > 0) b += ", " + std::to_string(failed) + " could not be undone";
  b += '\n';
  return failed == 0 ? 0 : 2;
}

}  // namespace nmguard
