#include "scan/parallel_walk.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>

namespace nmguard {
namespace {

using IdentitySet = std::unordered_set<DirectoryIdentity, DirectoryIdentityHash>;
using Clock = std::chrono::steady_clock;

// Past two threads per processor the walks did not get faster on a cold
// cache, and on a warm one they only took turns; more than this many were
// never measured to help.
constexpr std::size_t kMaxWalkThreads = 8;

// How many directories the workers may have listed ahead of the calling
// thread in the ordered walk. Because the calling thread lists too, a small
// window keeps every thread busy; a larger one only holds more listings in
// memory.
constexpr std::size_t kWindow = 16;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::string childPath(const std::string& parent, std::string_view name) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path += parent;
  path += kPathSeparator;
  path += name;
  return path;
}

// Runs `body(i)` for i in 1 .. threads - 1 on workers of its own, and
// `body(0)` on the calling thread; returns when all have returned.
template <typename Body>
void runOnThreads(std::size_t threads, Body body) {
  std::vector<std::thread> workers;
  workers.reserve(threads > 0 ? threads - 1 : 0);
  for (std::size_t i = 1; i < threads; ++i)
    workers.emplace_back(body, i);
  body(0);
  for (std::thread& t : workers)
    t.join();
}

// ---- counting walk -----------------------------------------------------

struct CountShared {
  std::mutex mutex;
  std::condition_variable work;
  std::vector<std::string> pending;  // a stack: depth first keeps it short
  std::size_t busy = 0;              // threads listing a directory now
  IdentitySet entered;
  bool recurse = false;
  WalkProgress* progress = nullptr;
};

// Runs the tick when it is due; the calling thread's thread only.
void tickIfDue(const WalkTicks& ticks) {
  if (!ticks.nextTick) return;
  const Clock::time_point due = ticks.nextTick();
  if (due != Clock::time_point::max() && Clock::now() >= due) ticks.tick();
}

// `ticks` is empty on every thread but the calling one.
void countOnThread(CountShared& shared, CountSums& sums, const WalkTicks& ticks) {
  DirectoryListing listing;
  ListingOptions options;
  options.fileSizes = true;
  const EnterQuery enter = [&shared](const DirectoryIdentity& id) {
    const std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.entered.insert(id).second;
  };
  std::vector<std::string> found;
  std::unique_lock<std::mutex> lock(shared.mutex);
  const auto workOrEnd = [&] { return !shared.pending.empty() || shared.busy == 0; };
  for (;;) {
    while (!workOrEnd()) {
      const Clock::time_point due = ticks.nextTick ? ticks.nextTick() : Clock::time_point::max();
      if (due == Clock::time_point::max()) {
        shared.work.wait(lock);
      } else if (shared.work.wait_until(lock, due) == std::cv_status::timeout) {
        lock.unlock();
        ticks.tick();
        lock.lock();
      }
    }
    if (shared.pending.empty()) break;  // nobody is listing, so nothing more can come
    const std::string path = std::move(shared.pending.back());
    shared.pending.pop_back();
    ++shared.busy;
    lock.unlock();

    found.clear();
    const ListingResult result = listDirectory(path, options, enter, listing);
    if (result == ListingResult::NotOpened) sums.incomplete = true;
    if (result == ListingResult::Listed) {
      if (listing.error != 0) {
        sums.incomplete = true;
        sums.readErrors.emplace_back(listing.identity, listing.error);
      }
      sums.files += listing.files.size();
      for (const DirectoryListing::Entry& file : listing.files)
        sums.bytes = saturatingAdd(sums.bytes, file.size);
      sums.directories += listing.subdirectories.size();
      if (shared.progress != nullptr) {
        shared.progress->files.fetch_add(listing.files.size(), std::memory_order_relaxed);
        shared.progress->directories.fetch_add(listing.subdirectories.size(),
                                               std::memory_order_relaxed);
      }
      if (shared.recurse) {
        for (const DirectoryListing::Entry& sub : listing.subdirectories)
          found.push_back(childPath(path, listing.nameOf(sub)));
      }
    }

    tickIfDue(ticks);
    lock.lock();
    --shared.busy;
    for (std::string& p : found)
      shared.pending.push_back(std::move(p));
    if (!found.empty() || shared.busy == 0) shared.work.notify_all();
  }
}

// ---- ordered walk ------------------------------------------------------

struct Node {
  OrderedDirectory dir;
  // The pre-order key: the sibling position of each directory on the way
  // from the start; comparing keys compares places in walk order.
  std::vector<std::uint32_t> key;
  bool ready = false;      // listed and prepared
  bool cancelled = false;  // no longer wanted; whoever finishes it frees it
  bool opened = false;
  bool enteredBefore = false;  // its directory was entered earlier in walk order
  bool isSource = false;       // in the candidate set
  std::size_t nextChild = 0;   // first subdirectory nobody has taken
  std::deque<Node*> taken;     // children taken and not yet handed over, in order
};

// Orders sources by the key of the next child each would give out.
struct NextChildBefore {
  bool operator()(const Node* a, const Node* b) const {
    const std::size_t n = std::min(a->key.size(), b->key.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (a->key[i] != b->key[i]) return a->key[i] < b->key[i];
    }
    if (a->key.size() == b->key.size()) return a->nextChild < b->nextChild;
    // One key extends the other: compare the shorter one's next child with
    // the longer key's position at that depth; on a tie the shorter is first.
    if (a->key.size() < b->key.size()) return a->nextChild <= b->key[n];
    return a->key[n] < b->nextChild;
  }
};

class OrderedWalk {
 public:
  OrderedWalk(bool recurse, bool fileSizes, const OrderedWalkHooks& hooks)
      : recurse_(recurse), fileSizes_(fileSizes), hooks_(hooks) {}

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      workerWake_.wait(lock, [&] { return finished_ || (ahead_ < kWindow && !sources_.empty()); });
      if (finished_) return;
      Node* node = takeNext(*sources_.begin());
      lock.unlock();
      list(node);
      lock.lock();
      publish(node);
    }
  }

  void consume(const std::string& start) {
    Node* root = newNode();
    root->dir.path = start;
    list(root);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (root->opened) entered_.insert(root->dir.listing.identity);
      publish(root);
    }
    if (root->opened) {
      hooks_.visitFiles(root->dir);
    } else {
      hooks_.visitUnopened(root->dir);
    }
    tickIfDue();

    struct Frame {
      Node* node;
      std::size_t next;
    };
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      Node* parent = frame.node;
      if (frame.next == parent->dir.listing.subdirectories.size()) {
        stack.pop_back();
        const std::lock_guard<std::mutex> lock(mutex_);
        release(parent);
        continue;
      }
      const std::size_t index = frame.next++;
      hooks_.visitSubdirectory(parent->dir, index);
      if (!recurse_) continue;

      Node* child = obtain(parent);
      if (!child->opened && !child->enteredBefore) hooks_.visitUnopened(child->dir);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!child->opened || child->enteredBefore ||
            !entered_.insert(child->dir.listing.identity).second) {
          cancel(child);  // counted and checked in its parent, not entered
          workerWake_.notify_all();
          continue;
        }
      }
      hooks_.visitFiles(child->dir);
      tickIfDue();
      stack.push_back({child, 0});
    }

    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    workerWake_.notify_all();
  }

 private:
  Node* newNode() {
    Node* node;
    if (!free_.empty()) {
      node = free_.back();
      free_.pop_back();
    } else {
      all_.push_back(std::make_unique<Node>());
      node = all_.back().get();
    }
    node->key.clear();
    node->ready = node->cancelled = node->opened = node->enteredBefore = false;
    node->isSource = false;
    node->nextChild = 0;
    node->taken.clear();
    return node;
  }

  // Node storage is kept for reuse, so that its buffers stop growing once
  // they have held the largest directories.
  void release(Node* node) { free_.push_back(node); }

  // Gives out the next child of `source`. Called with the mutex held.
  Node* takeNext(Node* source) {
    sources_.erase(source);
    const std::size_t index = source->nextChild++;
    Node* child = newNode();
    child->key = source->key;
    child->key.push_back(static_cast<std::uint32_t>(index));
    const DirectoryListing& listing = source->dir.listing;
    child->dir.path = childPath(source->dir.path, listing.nameOf(listing.subdirectories[index]));
    source->taken.push_back(child);
    if (source->nextChild < listing.subdirectories.size()) {
      sources_.insert(source);
    } else {
      source->isSource = false;
    }
    ++ahead_;
    return child;
  }

  // Lists a node's directory; runs without the mutex, on whichever thread
  // took the node.
  void list(Node* node) {
    ListingOptions options;
    options.sorted = true;
    options.fileSizes = fileSizes_;
    const EnterQuery enter = [this](const DirectoryIdentity& id) {
      const std::lock_guard<std::mutex> lock(mutex_);
      return entered_.count(id) == 0;
    };
    const ListingResult result = listDirectory(node->dir.path, options, enter, node->dir.listing);
    node->opened = result == ListingResult::Listed;
    node->enteredBefore = result == ListingResult::NotEntered;
    if (node->opened) hooks_.prepare(node->dir);
  }

  // Hands a listed node over. Called with the mutex held.
  void publish(Node* node) {
    if (node->cancelled) {
      release(node);
      --ahead_;
      workerWake_.notify_one();
      return;
    }
    node->ready = true;
    if (recurse_ && node->opened && !node->dir.listing.subdirectories.empty()) {
      node->isSource = true;
      sources_.insert(node);
      workerWake_.notify_all();
    }
    consumerWake_.notify_one();
  }

  // Drops a node that is not entered, and everything taken below it. Called
  // with the mutex held.
  void cancel(Node* node) {
    if (node->isSource) {
      sources_.erase(node);
      node->isSource = false;
    }
    for (Node* child : node->taken) {
      if (child->ready) {
        --ahead_;
        cancel(child);
      } else {
        child->cancelled = true;  // its lister frees it
      }
    }
    node->taken.clear();
    release(node);
  }

  // Returns the next child of `parent` in walk order, listed. Runs on the
  // calling thread.
  Node* obtain(Node* parent) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (parent->taken.empty()) {
        // Nobody has taken it, so it is the first free directory in walk
        // order: list it here.
        Node* child = takeNext(parent);
        lock.unlock();
        list(child);
        lock.lock();
        publish(child);
        continue;
      }
      Node* child = parent->taken.front();
      if (child->ready) {
        parent->taken.pop_front();
        --ahead_;
        workerWake_.notify_one();
        return child;
      }
      // A worker is still on it: list the next free one rather than sleep.
      if (ahead_ < kWindow && !sources_.empty()) {
        Node* other = takeNext(*sources_.begin());
        lock.unlock();
        list(other);
        lock.lock();
        publish(other);
        continue;
      }
      const Clock::time_point due = hooks_.nextTick();
      if (due == Clock::time_point::max()) {
        consumerWake_.wait(lock);
      } else if (consumerWake_.wait_until(lock, due) == std::cv_status::timeout) {
        lock.unlock();
        hooks_.tick();
        lock.lock();
      }
    }
  }

  void tickIfDue() {
    const Clock::time_point due = hooks_.nextTick();
    if (due != Clock::time_point::max() && Clock::now() >= due) hooks_.tick();
  }

  const bool recurse_;
  const bool fileSizes_;
  const OrderedWalkHooks& hooks_;

  std::mutex mutex_;
  std::condition_variable workerWake_;
  std::condition_variable consumerWake_;
  // Listed nodes with children nobody has taken yet, by the key of that
  // child: the first is the first free directory in walk order.
  std::set<Node*, NextChildBefore> sources_;
  std::size_t ahead_ = 0;  // nodes taken and not yet handed over
  IdentitySet entered_;    // directories entered, decided in walk order
  bool finished_ = false;
  std::vector<std::unique_ptr<Node>> all_;
  std::vector<Node*> free_;
};

// ---- ordered jobs ------------------------------------------------------

class OrderedJobRunner {
 public:
  OrderedJobRunner(std::size_t window, const OrderedJobs& jobs)
      : jobs_(jobs), slots_(std::max<std::size_t>(window, 1)) {}

  // The calling thread: fills, makes when it would wait, writes in order.
  void lead() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!noMore_ && filled_ - written_ < slots_.size()) {
        Slot& slot = slots_[filled_ % slots_.size()];
        // A free slot belongs to this thread alone until it is marked ready.
        lock.unlock();
        const bool more = jobs_.fill(filled_ % slots_.size());
        lock.lock();
        if (!more) {
          noMore_ = true;
          break;
        }
        slot.state = State::Ready;
        ++filled_;
        work_.notify_one();
      }
      if (written_ == filled_ && noMore_) break;
      Slot& next = slots_[written_ % slots_.size()];
      if (next.state == State::Made) {
        lock.unlock();
        jobs_.write(next.text);
        lock.lock();
        next.state = State::Free;
        ++written_;
        continue;
      }
      if (!makeOne(lock)) made_.wait(lock);
    }
    finished_ = true;
    work_.notify_all();
  }

  // A worker: makes the oldest ready job until the calling thread is done.
  void follow() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finished_) {
      if (!makeOne(lock)) work_.wait(lock);
    }
  }

 private:
  enum class State { Free, Ready, Making, Made };
  struct Slot {
    State state = State::Free;
    std::string text;
  };

  // Makes the oldest ready job, the mutex released meanwhile; returns false
  // when there was none.
  bool makeOne(std::unique_lock<std::mutex>& lock) {
    for (std::size_t job = written_; job < filled_; ++job) {
      const std::size_t index = job % slots_.size();
      Slot& slot = slots_[index];
      if (slot.state != State::Ready) continue;
      slot.state = State::Making;
      lock.unlock();
      slot.text.clear();
      jobs_.make(index, slot.text);
      lock.lock();
      slot.state = State::Made;
      made_.notify_one();
      return true;
    }
    return false;
  }

  const OrderedJobs& jobs_;
  std::mutex mutex_;
  std::condition_variable work_;  // a job is ready, or all are written
  std::condition_variable made_;  // a job is made
  std::vector<Slot> slots_;
  std::size_t filled_ = 0;   // jobs filled so far
  std::size_t written_ = 0;  // jobs written so far
  bool noMore_ = false;
  bool finished_ = false;
};

}  // namespace

CountSums countTree(const std::string& start, bool recurse, std::size_t threads,
                    WalkProgress* progress, const WalkTicks& ticks) {
  CountShared shared;
  shared.recurse = recurse;
  shared.progress = progress;
  shared.pending.push_back(start);
  threads = std::max<std::size_t>(threads, 1);
  std::vector<CountSums> perThread(threads);
  const WalkTicks none;
  runOnThreads(threads,
               [&](std::size_t i) { countOnThread(shared, perThread[i], i == 0 ? ticks : none); });
  CountSums sums;
  for (const CountSums& s : perThread) {
    sums.directories += s.directories;
    sums.files += s.files;
    sums.bytes = saturatingAdd(sums.bytes, s.bytes);
    sums.incomplete = sums.incomplete || s.incomplete;
    sums.readErrors.insert(sums.readErrors.end(), s.readErrors.begin(), s.readErrors.end());
  }
  return sums;
}

void walkInOrder(const std::string& start, bool recurse, std::size_t threads,
                 const OrderedWalkHooks& hooks, bool fileSizes) {
  OrderedWalk walk(recurse, fileSizes, hooks);
  runOnThreads(std::max<std::size_t>(threads, 1), [&](std::size_t i) {
    if (i == 0) {
      walk.consume(start);
    } else {
      walk.work();
    }
  });
}

void runOrderedJobs(std::size_t threads, std::size_t window, const OrderedJobs& jobs) {
  OrderedJobRunner runner(window, jobs);
  runOnThreads(std::max<std::size_t>(threads, 1), [&](std::size_t i) {
    if (i == 0) {
      runner.lead();
    } else {
      runner.follow();
    }
  });
}

std::size_t walkThreadCount() {
  return std::min(usableProcessorCount(), kMaxWalkThreads);
}

}  // namespace nmguard
