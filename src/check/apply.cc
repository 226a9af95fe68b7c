#include "check/apply.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "scan/dir_listing.h"
#include "scan/renaming.h"
#include "texts/open_file.h"
#include "texts/path_separator.h"
#include "texts/shell_quote.h"

namespace nmguard {
namespace {

// The system's path of `relative` ('/'-joined) below `root`.
std::string below(const std::string& root, const std::string& relative) {
  std::string path = root;
  if (!path.empty() && path.back() != '/' && path.back() != kPathSeparator) path += kPathSeparator;
  for (const char c : relative)
    path += c == '/' ? kPathSeparator : c;
  return path;
}

std::string quoted(std::string_view path) {
  std::string out;
  appendShellQuoted(out, path);
  return out;
}

std::string stepText(const JournalStep& s) {
  const char* slash = s.directory ? "/" : "";
  return quoted(s.from + slash) + " -> " + quoted(s.to + slash);
}

// The directory a file at `path` is in, as absolutePath takes it.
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
// more name the plan did not see. Returns why it cannot be made there, or
// the empty string.
std::string journalPlaceProblem(const std::string& root, const std::string& journalPath,
                                std::string& absoluteRoot) {
  if (const int e = absolutePath(root, absoluteRoot))
    return "cannot find the tree's absolute path: " + describeListingError(e);
  std::string journalDir;
  if (const int e = absolutePath(directoryPart(journalPath), journalDir))
    return "cannot write the journal " + quoted(journalPath) + ": " + describeListingError(e);
  if (isAtOrBelow(journalDir, absoluteRoot))
    return "the journal " + quoted(journalPath) +
           " would be inside the tree it records; give --journal FILE outside it";
  return "";
}

}  // namespace

std::string defaultJournalPath() {
  const std::time_t now = std::time(nullptr);
  char stamp[32] = "";
  // The program has one thread here; localtime's shared result is safe.
  const std::tm* local = std::localtime(&now);  // NOLINT(concurrency-mt-unsafe)
  if (local != nullptr) (void)std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", local);
  return std::string("nmguard-check-renames-") + stamp + ".journal";
}

std::string identifySteps(const std::string& root, const RenamePlan& plan,
                          std::vector<JournalStep>& steps) {
  steps.clear();
  for (const RenameStep& s : plan.steps) {
    JournalStep step;
    step.from = s.from;
    step.to = s.to;
    step.directory = s.directory;
    if (const int e = identifyEntry(below(root, s.from), step.identity))
      return quoted(s.from) + ": " + describeListingError(e);
    steps.push_back(std::move(step));
  }
  return "";
}

int applySteps(const std::string& root, const std::string& shown,
               const std::vector<JournalStep>& steps, const std::string& journalPath,
               CheckOutput& out, CheckOutput& err, const ApplyHooks& hooks) {
  std::string absoluteRoot;
  const std::string problem = journalPlaceProblem(root, journalPath, absoluteRoot);
  if (!problem.empty()) {
    writeErrorLine(err, problem + "; nothing renamed");
    return 2;
  }
  RecordFile journal;
  JournalWriter lines;
  if (const int e = journal.create(journalPath)) {
    writeErrorLine(err, "cannot make the journal " + quoted(journalPath) + ": " +
                            describeListingError(e) + "; nothing renamed");
    return 2;
  }
  const auto record = [&](const std::string& text) {
    const int e = journal.append(text);
    if (e != 0)
      writeErrorLine(err, "cannot write the journal " + quoted(journalPath) + ": " +
                              describeListingError(e) + "; stopped");
    return e == 0;
  };
  const std::string undo = "To undo: nmguard-check --undo " + quoted(journalPath) + '\n';
  if (!record(lines.plan(absoluteRoot, steps))) return 2;
  std::size_t renamed = 0;
  std::size_t notRenamed = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const JournalStep& s = steps[i];
    // The mark is on the disk before the rename, so that a journal never
    // misses a rename that happened.
    if (!record(lines.begun(i))) {
      out.buffer() += undo;
      return 2;
    }
    if (hooks.beforeRename && !hooks.beforeRename(i)) return 2;
    int error = 0;
    const RenameResult result =
        renameWithoutReplacing(below(root, s.from), below(root, s.to), error);
    if (hooks.afterRename && !hooks.afterRename(i)) return 2;
    std::string mark;
    if (result == RenameResult::Renamed) {
      ++renamed;
      mark = lines.done(i);
    } else {
      ++notRenamed;
      const std::string reason = result == RenameResult::TargetExists
                                     ? "an entry of the new name appeared since the plan was made"
                                     : describeListingError(error);
      writeErrorLine(err, "not renamed: " + stepText(s) + ": " + reason);
      mark = lines.notDone(i, reason);
    }
    if (!record(mark)) {
      out.buffer() += undo;
      return 2;
    }
  }
  record(lines.finished(renamed, notRenamed));
  std::string& b = out.buffer();
  b += "Renamed " + std::to_string(renamed) + " of " + std::to_string(steps.size()) + " in " +
       quoted(shown) + "; journal: " + quoted(journalPath) + '\n';
  b += undo;
  return notRenamed == 0 ? 0 : 2;
}

int undoJournal(const std::string& journalPath, CheckOutput& out, CheckOutput& err) {
  std::string text;
  int openError = 0;
  if (!readWholeFile(journalPath, text, openError)) {
    writeErrorLine(err, "cannot read the journal " + quoted(journalPath) + ": " +
                            describeListingError(openError != 0 ? openError : EIO));
    return 2;
  }
  Journal journal;
  const std::string broken = readJournal(text, journal);
  if (!broken.empty()) {
    writeErrorLine(err,
                   "cannot undo from " + quoted(journalPath) + ": " + broken + "; nothing renamed");
    return 2;
  }
  std::size_t reversed = 0;
  std::size_t notHappened = 0;
  std::size_t failed = 0;
  for (std::size_t i = journal.steps.size(); i-- > 0;) {
    const JournalStep& s = journal.steps[i];
    const std::string from = below(journal.tree, s.from);
    const std::string to = below(journal.tree, s.to);
    // What is on the disk decides, not the marks: a crash may come between
    // a rename and its mark, and only the recorded identity at the new
    // name shows that this entry was renamed.
    EntryIdentity now;
    if (identifyEntry(to, now) == 0 && now == s.identity) {
      int e = 0;
      const RenameResult result = renameWithoutReplacing(to, from, e);
      if (result == RenameResult::Renamed) {
        ++reversed;
        continue;
      }
      ++failed;
      writeErrorLine(
          err, "cannot undo " + stepText(s) + ": " +
                   (result == RenameResult::TargetExists ? "an entry of the old name is there again"
                                                         : describeListingError(e)));
      continue;
    }
    if (identifyEntry(from, now) == 0 && now == s.identity) {
      ++notHappened;
      continue;
    }
    if (journal.states[i] == StepState::NotBegun || journal.states[i] == StepState::NotDone) {
      ++notHappened;  // never renamed, and gone or replaced since: not ours
      continue;
    }
    ++failed;
    writeErrorLine(err, "cannot undo " + stepText(s) +
                            ": the entry renamed is at neither name (moved or removed since)");
  }
  std::string& b = out.buffer();
  b += "Undone from " + quoted(journalPath) + ": " + std::to_string(reversed) +
       (reversed == 1 ? " rename" : " renames") + " reversed";
  if (notHappened > 0) b += ", " + std::to_string(notHappened) + " had not happened";
  if (failed > 0) b += ", " + std::to_string(failed) + " could not be undone";
  b += '\n';
  return failed == 0 ? 0 : 2;
}

}  // namespace nmguard
