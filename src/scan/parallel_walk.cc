#include "scan/parallel_walk.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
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

// ---- ordered walk ------------------------------------------------------

struct Node;

// A directory's place in the walk: its name in its parent, and the handle
// through which the directories below it are opened. Light, so that it can
// outlive the directory's listing: a link lives as long as anything below it
// in the walk does, which lets any directory be opened again from an
// ancestor when its own handle was given up.
struct Link {
  Link* parent = nullptr;
  std::string name;        // in the parent; empty for the start
  std::size_t refs = 0;    // links below it, and the node that uses it
  DirectoryHandle handle;  // open while its directory has children to open
  std::size_t pins = 0;    // opens running from `handle` now
  bool permanent = false;  // the start's: never given up, the last resort
  bool hasSource = false;  // its node has children nobody has taken
  bool cached = false;     // `handle` is counted in the cache below
  std::list<Link*>::iterator inCache;
};

struct Node {
  OrderedDirectory dir;
  Link* link = nullptr;
  // Where the lister opens it from: a link with a handle, pinned for it, and
  // the names from there (null: the start, by its path).
  Link* anchor = nullptr;
  std::string relative;
  DirectoryHandle handle;  // between listing and handover
  bool ready = false;      // listed and prepared
  bool cancelled = false;  // no longer wanted; whoever finishes it frees it
  bool opened = false;
  bool enteredBefore = false;  // its directory was entered earlier in walk order
  std::size_t nextChild = 0;   // first subdirectory nobody has taken
  std::deque<Node*> taken;     // children taken and not yet handed over, in order
  // Its place in the walk order of work not yet given out: a placeholder
  // while it is being listed, then the mark of its untaken children.
  bool marked = false;
  std::list<Node*>::iterator mark;
};

class OrderedWalk {
 public:
  OrderedWalk(const std::string& start, bool recurse, bool fileSizes, std::size_t threads,
              const OrderedWalkHooks& hooks)
      : start_(start),
        recurse_(recurse),
        fileSizes_(fileSizes),
        handleBudget_(std::max<std::size_t>(
            4, std::min(kHandlesPerThread * threads, directoryHandleBudget()))),
        hooks_(hooks) {}

  ~OrderedWalk() {
    // Links left by a walk that ended early hold nothing but memory.
    for (Link* link : links_)
      delete link;
  }
  OrderedWalk(const OrderedWalk&) = delete;
  OrderedWalk& operator=(const OrderedWalk&) = delete;

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Node* source = nullptr;
      workerWake_.wait(lock, [&] {
        return finished_ || (ahead_ < kWindow && (source = firstSource()) != nullptr);
      });
      if (finished_) return;
      Node* node = takeNext(source);
      lock.unlock();
      list(node, false);
      lock.lock();
      publish(node);
    }
  }

  void consume() {
    Node* root = newNode();
    root->link = newLink(nullptr, {});
    root->link->permanent = true;
    root->link->refs = 1;
    if (hooks_.pathsInPrepare) root->dir.path = start_;
    list(root, true);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (root->opened) entered_.insert(root->dir.listing.identity);
      publish(root);
    }
    path_ = start_;
    if (root->opened) {
      hooks_.visitFiles(root->dir, path_);
    } else {
      hooks_.visitUnopened(root->dir, path_);
    }
    tickIfDue();

    struct Frame {
      Node* node;
      std::size_t next;
      std::size_t pathLength;
    };
    std::vector<Frame> stack{{root, 0, path_.size()}};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      Node* parent = frame.node;
      path_.resize(frame.pathLength);
      const std::size_t count = parent->dir.listing.subdirectories.size();
      if (frame.next == count) {
        stack.pop_back();
        const std::lock_guard<std::mutex> lock(mutex_);
        release(parent);
        continue;
      }
      const std::size_t index = frame.next++;
      hooks_.visitSubdirectory(parent->dir, path_, index);
      if (!recurse_ || !enters(parent->dir.listing, index)) continue;

      Node* child = obtain(parent);
      const bool last = frame.next == count;
      const DirectoryListing& listing = parent->dir.listing;
      path_ += kPathSeparator;
      path_ += listing.nameOf(listing.subdirectories[index]);
      if (!child->opened && !child->enteredBefore) hooks_.visitUnopened(child->dir, path_);
      bool repeated = false;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        repeated = child->enteredBefore ||
                   (child->opened && !entered_.insert(child->dir.listing.identity).second);
        if (!child->opened || repeated) {
          // Counted and checked in its parent, not entered. The identity
          // stays readable after the node is given up: a cancelled node is
          // reused only after this step.
          if (repeated && hooks_.visitRepeated) repeatedIdentity_ = child->dir.listing.identity;
          cancel(child);
          workerWake_.notify_all();
        }
      }
      if (repeated) {
        if (hooks_.visitRepeated) hooks_.visitRepeated(path_, repeatedIdentity_);
        continue;
      }
      if (!child->opened) continue;
      hooks_.visitFiles(child->dir, path_);
      tickIfDue();
      if (last) {
        // Nothing more is wanted of the parent: on a deep chain of single
        // subdirectories the stack then stays short, however deep it goes.
        stack.pop_back();
        const std::lock_guard<std::mutex> lock(mutex_);
        release(parent);
      }
      stack.push_back({child, 0, path_.size()});
    }

    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    workerWake_.notify_all();
  }

 private:
  // Open handles kept per thread: a thread lists one directory at a time,
  // so a few dozen cover every ancestor with subdirectories left on all but
  // very deep and bushy trees, where the oldest are given up.
  static constexpr std::size_t kHandlesPerThread = 32;

  // The calling thread's: the identity of the directory it found entered
  // before, copied out of its node for visitRepeated.
  DirectoryIdentity repeatedIdentity_;

  Node* newNode() {
    Node* node;
    if (!free_.empty()) {
      node = free_.back();
      free_.pop_back();
    } else {
      all_.push_back(std::make_unique<Node>());
      node = all_.back().get();
    }
    node->link = node->anchor = nullptr;
    node->relative.clear();
    node->ready = node->cancelled = node->opened = node->enteredBefore = false;
    node->nextChild = 0;
    node->taken.clear();
    node->marked = false;
    return node;
  }

  Link* newLink(Link* parent, std::string_view name) {
    Link* link = new Link;
    link->parent = parent;
    link->name.assign(name);
    links_.insert(link);
    return link;
  }

  // Drops a reference to `link`, and frees every link that no longer has
  // one. Called with the mutex held.
  void unref(Link* link) {
    while (link != nullptr && --link->refs == 0) {
      Link* parent = link->parent;
      uncache(link);
      links_.erase(link);
      delete link;
      link = parent;
    }
  }

  // Node storage is kept for reuse, so that its buffers stop growing once
  // they have held the largest directories. Called with the mutex held.
  void release(Node* node) {
    unref(node->link);
    node->link = nullptr;
    node->handle.reset();
    free_.push_back(node);
  }

  // Forgets a link's handle, and closes it. Called with the mutex held.
  void uncache(Link* link) {
    if (link->cached) {
      cache_.erase(link->inCache);
      link->cached = false;
    }
    link->handle.reset();
  }

  // Keeps `handle` as the link's, giving up the oldest handle nobody is using
  // when there are too many. Called with the mutex held.
  void cache(Link* link, DirectoryHandle handle) {
    link->handle = std::move(handle);
    link->inCache = cache_.insert(cache_.end(), link);
    link->cached = true;
    for (auto it = cache_.begin(); cache_.size() > handleBudget_ && it != cache_.end();) {
      Link* old = *it++;
      // In a walk that goes deep first, the oldest handle is that of the
      // ancestor whose next subdirectory comes last.
      if (old->pins == 0 && !old->permanent && old != link) uncache(old);
    }
  }

  // Gives up a link's handle once nothing more will be opened from it.
  // Called with the mutex held.
  void dropIfDone(Link* link) {
    if (link->pins == 0 && !link->hasSource && !link->permanent) uncache(link);
  }

  // Returns the first listed node in walk order with a subdirectory nobody
  // has taken, or null. Only nodes being listed can come before it, so the
  // search is short. Called with the mutex held.
  Node* firstSource() const {
    for (Node* node : order_) {
      if (node->ready) return node;
    }
    return nullptr;
  }

  // Gives out the next child of `source`. Called with the mutex held.
  Node* takeNext(Node* source) {
    const DirectoryListing& listing = source->dir.listing;
    const std::size_t index = source->nextChild;
    source->nextChild = nextEntered(listing, index + 1);
    const std::string_view name = listing.nameOf(listing.subdirectories[index]);
    Node* child = newNode();
    child->link = newLink(source->link, name);
    child->link->refs = 1;
    ++source->link->refs;
    if (hooks_.pathsInPrepare) {
      child->dir.path.assign(source->dir.path);
      child->dir.path += kPathSeparator;
      child->dir.path += name;
    }
    // From the nearest directory on the way up that still has a handle: the
    // parent's, unless the parent's was given up. The start's never is.
    Link* anchor = source->link;
    child->relative.assign(name);
    while (!anchor->handle && anchor->parent != nullptr) {
      child->relative.insert(0, 1, kPathSeparator);
      child->relative.insert(0, anchor->name);
      anchor = anchor->parent;
    }
    if (anchor->handle) {
      ++anchor->pins;
      child->anchor = anchor;
    } else {
      child->relative.clear();  // the start could not be kept open: nothing below it either
    }
    // Its subtree comes before the parent's remaining subdirectories.
    child->mark = order_.insert(source->mark, child);
    child->marked = true;
    source->taken.push_back(child);
    if (source->nextChild == listing.subdirectories.size()) {
      order_.erase(source->mark);
      source->marked = false;
      source->link->hasSource = false;
    }
    ++ahead_;
    return child;
  }

  // Opens and lists a node's directory; runs without the mutex, on whichever
  // thread took the node.
  void list(Node* node, bool onCallingThread) {
    int error = 0;
    DirectoryHandle handle;
    if (node->anchor != nullptr) {
      handle = openDirectory(node->anchor->handle.get(), node->relative, error);
      const std::lock_guard<std::mutex> lock(mutex_);
      --node->anchor->pins;
      dropIfDone(node->anchor);
      node->anchor = nullptr;
    } else if (node->link->parent == nullptr) {
      handle = openDirectory(nullptr, start_, error);
    } else {
      error = ENOENT;  // below a start that vanished
    }
    node->opened = false;
    node->enteredBefore = false;
    DirectoryListing& listing = node->dir.listing;
    if (!handle) {
      listing.names.clear();
      listing.files.clear();
      listing.subdirectories.clear();
      listing.linkedFiles.clear();
      listing.symlinks.clear();
      listing.specials.clear();
      listing.identity = {};
      listing.error = error;
      return;
    }
    ListingOptions options;
    options.sortedFiles = hooks_.filesInOrder;
    options.sortedSubdirectories = true;
    options.hiddenEntries = hooks_.hiddenEntries;
    options.linkedFiles = hooks_.linkedFiles;
    options.symlinksAsLinks = hooks_.symlinksAsLinks;
    options.unfollowableLinks = hooks_.unfollowableLinks;
    options.specialFiles = hooks_.specialFiles;
    options.fileSizes = fileSizes_;
    if (onCallingThread && hooks_.nextTick) options.pause = [this] { tickIfDue(); };
    const EnterQuery enter = [this](const DirectoryIdentity& id) {
      const std::lock_guard<std::mutex> lock(mutex_);
      return entered_.count(id) == 0;
    };
    const ListingResult result = listDirectory(*handle, options, enter, listing);
    node->opened = result == ListingResult::Listed;
    node->enteredBefore = result == ListingResult::NotEntered;
    if (node->opened && hooks_.prepare) hooks_.prepare(node->dir);
    node->nextChild = node->opened ? nextEntered(listing, 0) : 0;
    if (node->opened && recurse_ && node->nextChild < listing.subdirectories.size())
      node->handle = std::move(handle);
  }

  // Whether the walk enters the subdirectory at `index` of `listing`.
  bool enters(const DirectoryListing& listing, std::size_t index) const {
    return hooks_.enterLinkedSubdirectories ||
           listing.subdirectories[index].size != DirectoryListing::kThroughLink;
  }
  // Returns the first subdirectory from `index` on that the walk enters, or
  // the count of subdirectories when none is left.
  std::size_t nextEntered(const DirectoryListing& listing, std::size_t index) const {
    while (index < listing.subdirectories.size() && !enters(listing, index))
      ++index;
    return index;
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
    // list() keeps the handle only of a directory with subdirectories to
    // walk: it is a source of work from now on.
    if (node->handle) {
      node->link->hasSource = true;
      cache(node->link, std::move(node->handle));
      if (!node->marked) {
        node->mark = order_.insert(order_.end(), node);  // the start
        node->marked = true;
      }
      workerWake_.notify_all();
    } else if (node->marked) {
      order_.erase(node->mark);
      node->marked = false;
    }
    consumerWake_.notify_one();
  }

  // Drops a node that is not entered, and everything taken below it. Called
  // with the mutex held.
  void cancel(Node* node) {
    if (node->marked) {
      order_.erase(node->mark);
      node->marked = false;
    }
    node->link->hasSource = false;
    dropIfDone(node->link);
    for (Node* child : node->taken) {
      if (child->ready) {
        --ahead_;
        cancel(child);
      } else {
        child->cancelled = true;  // its lister frees it
        if (child->marked) {
          order_.erase(child->mark);
          child->marked = false;
        }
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
        list(child, true);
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
      Node* source = ahead_ < kWindow ? firstSource() : nullptr;
      if (source != nullptr) {
        Node* other = takeNext(source);
        lock.unlock();
        list(other, true);
        lock.lock();
        publish(other);
        continue;
      }
      const Clock::time_point due = hooks_.nextTick ? hooks_.nextTick() : Clock::time_point::max();
      if (due == Clock::time_point::max()) {
        consumerWake_.wait(lock);
      } else if (consumerWake_.wait_until(lock, due) == std::cv_status::timeout) {
        lock.unlock();
        hooks_.tick();
        lock.lock();
      }
    }
  }

  // The calling thread's thread only.
  void tickIfDue() {
    if (!hooks_.nextTick) return;
    const Clock::time_point due = hooks_.nextTick();
    if (due != Clock::time_point::max() && Clock::now() >= due) hooks_.tick();
  }

  const std::string& start_;
  const bool recurse_;
  const bool fileSizes_;
  const std::size_t handleBudget_;
  const OrderedWalkHooks& hooks_;

  std::string path_;  // the calling thread's: the path of the directory it is in

  std::mutex mutex_;
  std::condition_variable workerWake_;
  std::condition_variable consumerWake_;
  // The work not yet given out, in walk order: nodes being listed (whose
  // subtrees come first, once known), and listed nodes with subdirectories
  // nobody has taken (each before its own parent's next one).
  std::list<Node*> order_;
  std::size_t ahead_ = 0;  // nodes taken and not yet handed over
  IdentitySet entered_;    // directories entered, decided in walk order
  bool finished_ = false;
  std::vector<std::unique_ptr<Node>> all_;
  std::vector<Node*> free_;
  std::list<Link*> cache_;  // links with a handle, oldest first
  std::unordered_set<Link*> links_;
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

void walkInOrder(const std::string& start, bool recurse, std::size_t threads,
                 const OrderedWalkHooks& hooks, bool fileSizes) {
  threads = std::max<std::size_t>(threads, 1);
  OrderedWalk walk(start, recurse, fileSizes, threads, hooks);
  runOnThreads(threads, [&](std::size_t i) {
    if (i == 0) {
      walk.consume();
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
