// POSIX: a tree's directories reached with openat one name at a time and
// O_NOFOLLOW, its lock an flock on the root, the record file made durable
// with fsync, and the no-replace rename that needs nothing beyond POSIX.
#include "scan/renaming_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "scan/dir_listing.h"
#include "scan/renaming.h"

namespace nmguard {
namespace {

// A name of one entry: what may stand between two '/' of a path below the
// tree.
bool isEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// Opens the directory at `path` as open(2) would, also when the path is
// longer than the system takes at once: then piece by piece, each piece
// resolved as the whole would be.
int openPath(const std::string& path, int& fd) {
  fd = open(path.empty() ? "/" : path.c_str(), kDirectoryFlags);
  if (fd >= 0) return 0;
  if (errno != ENAMETOOLONG) return errno;
  constexpr std::size_t kPiece = PATH_MAX / 2;
  Descriptor at(path[0] == '/' ? open("/", kDirectoryFlags) : open(".", kDirectoryFlags));
  if (at.get() < 0) return errno;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = std::min(path.size(), start + kPiece);
    if (end < path.size()) {
      const std::size_t slash = path.rfind('/', end);
      if (slash == std::string::npos || slash <= start) return ENAMETOOLONG;  // one name too long
      end = slash;
    }
    std::string piece = path.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece.find_first_not_of('/') == std::string::npos) continue;
    const int next = openat(at.get(), piece.c_str(), kDirectoryFlags);
    if (next < 0) return errno;
    at.reset(next);
  }
  fd = at.release();
  return 0;
}

// Makes the entries of the directory holding `path` durable: a file just
// made is only found after a crash once its directory is on the disk too.
int syncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int raw = -1;
  if (const int e = openPath(dir, raw)) return e;
  const Descriptor fd(raw);
  const int rc = fsync(fd.get()) == 0 ? 0 : errno;
  // Some file systems cannot sync a directory; the file's data is synced
  // all the same.
  return rc == EINVAL || rc == EBADF ? 0 : rc;
}

bool isDirectoryAt(int dirfd, const char* name) {
  struct stat st;
  return fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

RenameResult portableRenameAt(int dirfd, const char* from, const char* to, int& error) {
  const bool directory = isDirectoryAt(dirfd, from);
  if (!directory) {
    // link(2) never replaces: the one atomic refusal POSIX has. Not
    // following a link at `from` (flag 0) renames the link itself.
    if (linkat(dirfd, from, dirfd, to, 0) == 0) {
      if (unlinkat(dirfd, from, 0) == 0) return RenameResult::Renamed;
      error = errno;
      unlinkat(dirfd, to, 0);  // back to the one name it had
      return RenameResult::Failed;
    }
    if (errno == EEXIST) return RenameResult::TargetExists;
    // EPERM, ENOTSUP, EMLINK ...: no hard link here.
  }
  // The new name claimed by an empty entry of the same kind, which only
  // succeeds where no entry is; renameat(2) then replaces nothing but the
  // claim. Only a process that removes the claim and puts an entry of its
  // own there in between could still lose it.
  const int claimed = directory ? mkdirat(dirfd, to, 0700)
                                : openat(dirfd, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (claimed < 0) {
    if (errno == EEXIST) return RenameResult::TargetExists;
    error = errno;
    return RenameResult::Failed;
  }
  if (!directory) close(claimed);
  if (renameat(dirfd, from, dirfd, to) == 0) return RenameResult::Renamed;
  error = errno;
  unlinkat(dirfd, to, directory ? AT_REMOVEDIR : 0);
  return error == EEXIST || error == ENOTEMPTY ? RenameResult::TargetExists : RenameResult::Failed;
}

bool isNotThereError(int error) {
  return error == ENOENT;
}

// O_NOFOLLOW gives ELOOP for a link, and some systems ENOTDIR with
// O_DIRECTORY.
bool isLinkOnTheWayError(int error) {
  return error == ELOOP || error == ENOTDIR;
}

TreeDirectory::~TreeDirectory() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

TreeDirectory::TreeDirectory(TreeDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), identity_(std::move(other.identity_)) {}

TreeDirectory& TreeDirectory::operator=(TreeDirectory&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    identity_ = std::move(other.identity_);
  }
  return *this;
}

int TreeDirectory::identify(std::string_view name, EntryIdentity& out) const {
  if (!isEntryName(name)) return EINVAL;
  return identifyAt(static_cast<int>(handle_), std::string(name).c_str(), out);
}

RenameOutcome TreeDirectory::rename(std::string_view from, std::string_view to,
                                    const EntryIdentity& expected) const {
  RenameOutcome o;
  if (!isEntryName(from) || !isEntryName(to)) {
    o.error = EINVAL;
    return o;
  }
  const int fd = static_cast<int>(handle_);
  const std::string oldName(from);
  const std::string newName(to);
  EntryIdentity now;
  if (const int e = identifyAt(fd, oldName.c_str(), now)) {
    o.result = e == ENOENT ? RenameResult::Changed : RenameResult::Failed;
    o.error = e;
    return o;
  }
  if (!sameEntry(expected, now)) {
    o.result = RenameResult::Changed;
    return o;
  }
  o.result = renameAtWithoutReplacing(fd, oldName.c_str(), newName.c_str(), o.error, o.fellBack);
  if (o.result != RenameResult::Renamed) return o;
  // No call renames "this entry": another one put at the old name between
  // the look and the rename was renamed instead. Then it gets its name
  // back.
  if (identifyAt(fd, newName.c_str(), o.after) == 0 && sameEntry(expected, o.after)) return o;
  int ignored = 0;
  bool alsoFellBack = false;
  renameAtWithoutReplacing(fd, newName.c_str(), oldName.c_str(), ignored, alsoFellBack);
  o.result = RenameResult::Changed;
  return o;
}

int TreeDirectory::listNames(std::vector<std::string>& out) const {
  out.clear();
  // A descriptor of its own: reading moves the offset, and fdopendir takes
  // the descriptor over.
  const int fd = openat(static_cast<int>(handle_), ".", kDirectoryFlags);
  if (fd < 0) return errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    close(fd);
    return e;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* d = readdir(dir);
    if (d == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(d->d_name);
    if (name != "." && name != "..") out.emplace_back(name);
  }
  closedir(dir);
  return error;
}

int RenameTree::open(const std::string& path) {
  root_ = TreeDirectory();
  int fd = -1;
  if (const int e = openPath(path, fd)) return e;
  Descriptor held(fd);
  if (const int e = identifyAt(fd, ".", root_.identity_)) return e;
  root_.handle_ = held.release();
  return 0;
}

// Not const: it changes what the system holds for this tree.
int RenameTree::lock() {  // NOLINT(readability-make-member-function-const)
  // An flock belongs to this open of the directory: another process's, or
  // another RenameTree's in this one, is refused until this one closes.
  if (flock(static_cast<int>(root_.handle_), LOCK_EX | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? kTreeBusy : errno;
}

int RenameTree::openDirectory(const std::string& relative, TreeDirectory& out) const {
  out = TreeDirectory();
  Descriptor at(openat(static_cast<int>(root_.handle_), ".", kDirectoryFlags));
  if (at.get() < 0) return errno;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (!isEntryName(name)) return EINVAL;
    const int next = openat(at.get(), name.c_str(), kDirectoryFlags | O_NOFOLLOW);
    if (next < 0) return errno;
    at.reset(next);
  }
  if (const int e = identifyAt(at.get(), ".", out.identity_)) return e;
  out.handle_ = at.release();
  return 0;
}

int RenameTree::holdsDirectory(const std::string& path, bool& inside) const {
  inside = false;
  struct stat root;
  if (fstat(static_cast<int>(root_.handle_), &root) != 0) return errno;
  int fd = -1;
  if (const int e = openPath(path, fd)) return e;
  Descriptor at(fd);
  // Up through "..", which the system answers across mounts: a second mount
  // of the tree shows its root's device and inode on the way.
  for (;;) {
    struct stat here;
    if (fstat(at.get(), &here) != 0) return errno;
    if (here.st_dev == root.st_dev && here.st_ino == root.st_ino) {
      inside = true;
      return 0;
    }
    const int up = openat(at.get(), "..", kDirectoryFlags);
    if (up < 0) return errno;
    Descriptor parent(up);
    struct stat above;
    if (fstat(parent.get(), &above) != 0) return errno;
    if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) return 0;  // the top
    at.reset(parent.release());
  }
}

int absolutePath(const std::string& path, std::string& out) {
  return resolvePath(path, out) ? 0 : errno;
}

RecordFile::~RecordFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

int RecordFile::create(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  handle_ = fd;
  written_ = 0;
  return syncDirectoryOf(path);
}

// Not const, nor trim: each changes the file.
int RecordFile::reserve(std::uint64_t bytes) {  // NOLINT(readability-make-member-function-const)
  const int fd = static_cast<int>(handle_);
  if (bytes > static_cast<std::uint64_t>(INT64_MAX)) return EFBIG;
  int e = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  if (e == EINVAL || e == EOPNOTSUPP) {
    // No allocation call on this file system: zero bytes written take the
    // room just as well.
    e = 0;
    static const char kZeros[65536] = {};
    for (std::uint64_t at = 0; at < bytes && e == 0;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(sizeof kZeros, bytes - at));
      const ssize_t w = pwrite(fd, kZeros, n, static_cast<off_t>(at));
      if (w < 0 && errno != EINTR) e = errno;
      if (w > 0) at += static_cast<std::uint64_t>(w);
    }
  }
  if (e != 0) return e;
  return fsync(fd) == 0 ? 0 : errno;
}

int RecordFile::append(std::string_view text) {
  const int fd = static_cast<int>(handle_);
  while (!text.empty()) {
    const ssize_t n = pwrite(fd, text.data(), text.size(), static_cast<off_t>(written_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written_ += static_cast<std::uint64_t>(n);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return fsync(fd) == 0 ? 0 : errno;
}

int RecordFile::trim() {  // NOLINT(readability-make-member-function-const)
  const int fd = static_cast<int>(handle_);
  if (ftruncate(fd, static_cast<off_t>(written_)) != 0) return errno;
  return fsync(fd) == 0 ? 0 : errno;
}

bool RecordFile::stillNamed() const {
  struct stat st;
  return fstat(static_cast<int>(handle_), &st) == 0 && st.st_nlink > 0;
}

void RecordFile::discard(const std::string& path) {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
  unlink(path.c_str());
}

}  // namespace nmguard
