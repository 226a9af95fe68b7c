// The program's threads, in one place: the ordered walk that both of
// NmGuard's walks and nmguard-check's walk use, and a runner of ordered jobs
// that turns what a walk found into text. Everything else in the scan, and
// the whole program around it, is single-threaded.
//
// The walk runs on `threads` threads: the calling thread and threads - 1
// workers, started for the walk and joined before it returns. With one
// thread nothing is started and the calling thread does all the work.
//
// The walk enters each directory (same identity) at most once, through its
// first entry in walk order: an entry that leads to a directory already
// entered is still handed to the caller as a subdirectory of its parent, but
// nothing below it is listed again. So every walk over an unchanged tree
// enters the same directories, on any number of threads. A directory that
// cannot be opened counts as empty.
//
// Directories are opened relative to their parent's handle, never by their
// whole path, so no path length or number of links limits the walk. The
// handles kept open for that are bounded (directoryHandleBudget, and a few
// dozen per thread); when a parent's handle was given up, the directory is
// opened from the nearest ancestor that still has one.
//
// What runs where, and what is shared:
// - walkInOrder: workers list directories ahead of the calling thread, always
//   the first in walk order that nobody has taken, at most a window ahead,
//   and run `prepare` on each listing. The calling thread hands the listings
//   to `visitFiles` and `visitSubdirectory` in walk order (pre-order, a
//   directory's files before its subdirectories); while the listing it needs
//   next is still being made, it lists the next free one itself instead of
//   sleeping, and runs `tick` while it lists a large directory. Which
//   directory is entered through which entry is decided on the calling
//   thread, in walk order: the first entry wins. Listings, the open handles
//   and the walk's bookkeeping pass between threads under one mutex; a
//   listing is touched by one thread at a time.
// - runOrderedJobs: the calling thread fills job slots in order, workers
//   (and the calling thread, when the job it must write next is not done)
//   turn jobs into text, and the calling thread writes the texts in job
//   order. A slot is touched by one thread at a time: its state passes
//   under one mutex.
#ifndef NMGUARD_SCAN_PARALLEL_WALK_H_
#define NMGUARD_SCAN_PARALLEL_WALK_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/dir_listing.h"

namespace nmguard {

// One directory as handed over by walkInOrder.
struct OrderedDirectory {
  // The start path, or the parent's path, separator, name: filled only for
  // walks that ask for it in `prepare` (OrderedWalkHooks::pathsInPrepare).
  std::string path;
  // Subdirectories sorted, files (and symbolic links, when listed) too
  // unless the walk is told otherwise; empty when it could not be opened.
  DirectoryListing listing;
  std::vector<bool> badFiles;           // left to `prepare`
  std::vector<bool> badSubdirectories;  // left to `prepare`
};

struct OrderedWalkHooks {
  // Runs on any walk thread, once per listed directory, before the listing
  // is handed over; calls may run at the same time on different directories.
  // May be empty.
  std::function<void(OrderedDirectory&)> prepare;
  // Whether the files of each listing come in byte order of their names.
  // Sorting is a good part of a walk's own time, and a walk that only adds
  // the files up does without it.
  bool filesInOrder = true;
  // Whether hidden entries are listed, and linked files noted (see
  // dir_listing.h; linked files only with file sizes).
  bool hiddenEntries = false;
  bool linkedFiles = false;
  // Whether symbolic links are listed as links, with their targets, in
  // OrderedDirectory::listing.symlinks (see dir_listing.h) instead of being
  // followed: then a link to a directory is no subdirectory, and nothing is
  // entered through it; the start itself is still reached through any links
  // in its path.
  bool symlinksAsLinks = false;
  // Otherwise, whether a subdirectory reached through a symbolic link is
  // entered: when not, it is still handed to visitSubdirectory, and nothing
  // below it is listed.
  bool enterLinkedSubdirectories = true;
  // Otherwise, whether a link that cannot be followed (it leads nowhere or
  // into a loop) is listed as a link rather than left out.
  bool unfollowableLinks = false;
  // Whether FIFOs, sockets and devices are listed, in
  // OrderedDirectory::listing.specials, rather than left out.
  bool specialFiles = false;
  // Whether `prepare` reads OrderedDirectory::path. Each path costs memory
  // in proportion to its length while the directory waits, so walks that do
  // not need it leave it empty.
  bool pathsInPrepare = false;
  // Run on the calling thread, in walk order: a directory's files, then each
  // of its subdirectories in turn, each before anything below it. `path` is
  // the directory's path (for visitSubdirectory, the parent's), valid for
  // the call.
  std::function<void(const OrderedDirectory&, std::string_view path)> visitFiles;
  std::function<void(const OrderedDirectory&, std::string_view path, std::size_t index)>
      visitSubdirectory;
  // Run on the calling thread, in walk order, in place of visitFiles for a
  // directory entered before (through another entry, a link or a mount):
  // `path` is the path of this entry, `identity` the directory's, which the
  // earlier visitFiles saw in its listing. May be empty.
  std::function<void(std::string_view path, const DirectoryIdentity& identity)> visitRepeated;
  // Run on the calling thread, in walk order, in place of visitFiles for a
  // directory that could not be opened (its listing holds the error).
  std::function<void(const OrderedDirectory&, std::string_view path)> visitUnopened;
  // Run on the calling thread: returns the time by which `tick` must run
  // next (time_point::max() when it need not), and does what is due then.
  // The calling thread never sleeps past that time, and while it lists a
  // large directory it runs `tick` between parts of it. May be empty.
  // Progress lines are drawn from here: on the calling thread they read the
  // sums the visits keep, with nothing shared between threads.
  std::function<std::chrono::steady_clock::time_point()> nextTick;
  std::function<void()> tick;
};

// Walks `start` (and with `recurse` everything below it) on `threads`
// threads and hands every directory to `hooks` as described above, the
// files' sizes in the listings when `fileSizes` is set (else 0). Returns
// when the whole walk has been handed over.
void walkInOrder(const std::string& start, bool recurse, std::size_t threads,
                 const OrderedWalkHooks& hooks, bool fileSizes = false);

// Jobs whose texts must come out in order, made on several threads. The
// caller keeps `window` slots of job data of its own; a slot is refilled
// only after its text was written.
struct OrderedJobs {
  // Calling thread: fills slot `slot` with the next job; returns false when
  // there is none left (the slot is then not used).
  std::function<bool(std::size_t slot)> fill;
  // Any thread, several at once on different slots: appends the text of the
  // job in `slot` to `text`, which comes empty.
  std::function<void(std::size_t slot, std::string& text)> make;
  // Calling thread, in the order of `fill`: takes the text of each job.
  std::function<void(std::string& text)> write;
};

// Runs every job of `jobs` on `threads` threads, with at most `window` jobs
// filled and not yet written; returns when the last text was written.
void runOrderedJobs(std::size_t threads, std::size_t window, const OrderedJobs& jobs);

// Returns how many threads a walk uses on this machine: one per usable
// processor, up to a bound past which more threads were not found to help.
std::size_t walkThreadCount();

}  // namespace nmguard

#endif  // NMGUARD_SCAN_PARALLEL_WALK_H_
