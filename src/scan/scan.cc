#include "scan/scan.h"

#include <algorithm>

#include "scan/parallel_walk.h"
#include "scan/progress.h"
#include "texts/output.h"

namespace nmguard {
namespace {

// Counting walks the tree the way checking does, so that both enter the
// same directories through the same entries whatever the tree holds: links
// into places whose contents depend on the way in (a bind mount seen on one
// path only) cannot make the counts differ from the list of names.
void countPass(ScanTotals& totals, const std::string& directory, bool recurse, ScanGaps& gaps,
               std::size_t threads) {
  std::uint64_t directories = 0;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  ProgressLine progress(StatusLine::onStderr(), TextId::MsgProgressCount);
  OrderedWalkHooks hooks;
  hooks.visitUnopened = [&](const OrderedDirectory&, std::string_view) { gaps.incomplete = true; };
  hooks.visitFiles = [&](const OrderedDirectory& dir, std::string_view) {
    const DirectoryListing& listing = dir.listing;
    if (listing.error != 0) {
      // Only this walk reads sizes, so only it sees a directory that can be
      // listed but not searched; the checking walk warns where it gets there.
      gaps.incomplete = true;
      gaps.countingErrors.emplace(listing.identity, listing.error);
    }
    files += listing.files.size();
    for (const DirectoryListing::Entry& file : listing.files) {
      const std::uint64_t sum = bytes + file.size;
      bytes = sum < bytes ? ~std::uint64_t{0} : sum;
    }
  };
  hooks.visitSubdirectory = [&](const OrderedDirectory&, std::string_view, std::size_t) {
    ++directories;
  };
  hooks.filesInOrder = false;
  hooks.nextTick = [&] { return progress.due(); };
  hooks.tick = [&] {
    // The start directory is one of the directories seen.
    progress.update(1 + directories, files);
  };
  walkInOrder(directory, recurse, threads, hooks, /*fileSizes=*/true);
  addSaturating(totals.directoryCount, directories);
  addSaturating(totals.fileCount, files);
  addSaturating(totals.byteCount, bytes);
}

// Names are checked on whichever thread listed the directory; only the
// counting and the lines are left to the thread that writes them in order.
void checkNames(OrderedDirectory& dir, CheckLevel level) {
  thread_local std::string scratch;
  const DirectoryListing& listing = dir.listing;
  dir.badFiles.assign(listing.files.size(), false);
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    dir.badFiles[i] = !isValidFileSystemName(level, EntryKind::FileEntry,
                                             listing.nameOf(listing.files[i]), scratch);
  }
  dir.badSubdirectories.assign(listing.subdirectories.size(), false);
  for (std::size_t i = 0; i < listing.subdirectories.size(); ++i) {
    dir.badSubdirectories[i] = !isValidFileSystemName(
        level, EntryKind::DirectoryEntry, listing.nameOf(listing.subdirectories[i]), scratch);
  }
}

void checkPass(ScanTotals& totals, const std::string& directory, bool recurse, CheckLevel level,
               ScanGaps& gaps, std::size_t threads) {
  InvalidEntryList lines;
  const auto warn = [&](std::string_view path, int error) {
    gaps.incomplete = true;
    lines.addWarning(path, describeListingError(error));
  };
  OrderedWalkHooks hooks;
  hooks.prepare = [level](OrderedDirectory& dir) { checkNames(dir, level); };
  hooks.visitUnopened = [&](const OrderedDirectory& dir, std::string_view path) {
    warn(path, dir.listing.error);
  };
  hooks.visitFiles = [&](const OrderedDirectory& dir, std::string_view path) {
    const DirectoryListing& listing = dir.listing;
    if (listing.error != 0) {
      warn(path, listing.error);
    } else if (!gaps.countingErrors.empty()) {
      const auto seen = gaps.countingErrors.find(listing.identity);
      if (seen != gaps.countingErrors.end()) warn(path, seen->second);
    }
    addSaturating(totals.fileCount, listing.files.size());
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
      if (!dir.badFiles[i]) continue;
      addSaturating(totals.badFileCount, 1);
      lines.add(path, listing.nameOf(listing.files[i]));
    }
  };
  hooks.visitSubdirectory = [&](const OrderedDirectory& dir, std::string_view path,
                                std::size_t index) {
    addSaturating(totals.directoryCount, 1);
    if (!dir.badSubdirectories[index]) return;
    addSaturating(totals.badDirectoryCount, 1);
    lines.add(path, dir.listing.nameOf(dir.listing.subdirectories[index]));
  };
  ProgressLine progress(StatusLine::onStderr(), TextId::MsgProgressCheck);
  hooks.nextTick = [&] { return std::min(lines.due(), progress.due()); };
  hooks.tick = [&] {
    lines.writeDue();
    progress.update(static_cast<std::uint64_t>(totals.directoryCount),
                    static_cast<std::uint64_t>(totals.fileCount));
  };
  walkInOrder(directory, recurse, threads, hooks);
  // Everything after the list (the counts of invalid names) comes after it.
  lines.writeHeld();
}

}  // namespace

void scanTree(ScanTotals& totals, const std::string& directory, bool recurse, ScanPass pass,
              CheckLevel level, ScanGaps& gaps) {
  scanTreeOnThreads(totals, directory, recurse, pass, level, gaps, walkThreadCount());
}

void scanTreeOnThreads(ScanTotals& totals, const std::string& directory, bool recurse,
                       ScanPass pass, CheckLevel level, ScanGaps& gaps, std::size_t threads) {
  if (pass == ScanPass::CountPass) {
    countPass(totals, directory, recurse, gaps, threads);
  } else {
    checkPass(totals, directory, recurse, level, gaps, threads);
  }
}

}  // namespace nmguard
