// The program's threads, in one place: the two walks, and a runner of
// ordered jobs that turns what a walk found into text. Everything else in
// the scan, and the whole program around it, is single-threaded.
//
// Both walks run on `threads` threads: the calling thread and threads - 1
// workers, started for the walk and joined before it returns. With one
// thread nothing is started and the calling thread does all the work.
//
// Both walks enter each directory (same identity) at most once: an entry
// that leads to a directory already entered is still handed to the caller as
// a subdirectory of its parent, but nothing below it is listed again. A
// directory that cannot be opened counts as empty.
//
// What runs where, and what is shared:
// - countTree: every thread lists directories in no particular order and
//   adds to totals of its own; the shared state is a stack of paths still to
//   list and the set of directories entered, both behind one mutex, and the
//   atomic running figures of WalkProgress. The totals are summed on the
//   calling thread at the end, so they do not depend on which thread got
//   where first. The calling thread also runs the ticks.
// - walkInOrder: workers list directories ahead of the calling thread, always
//   the first in walk order that nobody has taken, at most a window ahead,
//   and run `prepare` on each listing. The calling thread hands the listings
//   to `visitFiles` and `visitSubdirectory` in walk order (pre-order, a
//   directory's files before its subdirectories); while the listing it needs
//   next is still being made, it lists the next free one itself instead of
//   sleeping. Which directory is entered through which entry is decided on
//   the calling thread, in walk order: the first entry wins. Listings pass
//   between threads under one mutex; a listing is touched by one thread at a
//   time.
// - runOrderedJobs: the calling thread fills job slots in order, workers
//   (and the calling thread, when the job it must write next is not done)
//   turn jobs into text, and the calling thread writes the texts in job
//   order. A slot is touched by one thread at a time: its state passes
//   under one mutex.
#ifndef NMGUARD_SCAN_PARALLEL_WALK_H_
#define NMGUARD_SCAN_PARALLEL_WALK_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scan/dir_listing.h"

namespace nmguard {

// Sums of a counting walk, wide enough never to wrap; byte totals past
// 2^64 - 1 stay there.
struct CountSums {
  std::uint64_t directories = 0;  // subdirectories found, the start not included
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool incomplete = false;  // a directory could not be opened or read completely
  // The directories that were opened but not read completely, with the error.
  std::vector<std::pair<DirectoryIdentity, int>> readErrors;
};

// Running figures of a counting walk, for a progress display: added to by
// the walk's threads as they go, readable from any thread.
struct WalkProgress {
  std::atomic<std::uint64_t> directories{0};  // subdirectories found so far
  std::atomic<std::uint64_t> files{0};        // files found so far
};

// What the calling thread does now and then while a counting walk runs.
struct WalkTicks {
  // Returns the time by which `tick` must run next (time_point::max() when
  // it need not); run on the calling thread, which never sleeps past it.
  std::function<std::chrono::steady_clock::time_point()> nextTick;
  std::function<void()> tick;
};

// Walks `start` (and with `recurse` everything below it) on `threads`
// threads and returns the number of subdirectories and files found and the
// sum of the files' sizes. `progress` (may be null) follows the figures as
// they grow; `ticks` (may be empty) runs on the calling thread.
CountSums countTree(const std::string& start, bool recurse, std::size_t threads,
                    WalkProgress* progress = nullptr, const WalkTicks& ticks = {});

// One directory as handed over by walkInOrder.
struct OrderedDirectory {
  std::string path;                     // the start path, or the parent's path, separator, name
  DirectoryListing listing;             // sorted; empty when it could not be opened
  std::vector<bool> badFiles;           // left to `prepare`
  std::vector<bool> badSubdirectories;  // left to `prepare`
};

struct OrderedWalkHooks {
  // Runs on any walk thread, once per listed directory, before the listing
  // is handed over; calls may run at the same time on different directories.
  std::function<void(OrderedDirectory&)> prepare;
  // Run on the calling thread, in walk order: a directory's files, then each
  // of its subdirectories in turn, each before anything below it.
  std::function<void(const OrderedDirectory&)> visitFiles;
  std::function<void(const OrderedDirectory&, std::size_t index)> visitSubdirectory;
  // Run on the calling thread, in walk order, in place of visitFiles for a
  // directory that could not be opened (its listing holds the error).
  std::function<void(const OrderedDirectory&)> visitUnopened;
  // Run on the calling thread: returns the time by which `tick` must run
  // next (time_point::max() when it need not), and does what is due then.
  // The calling thread never sleeps past that time.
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
