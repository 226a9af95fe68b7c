// POSIX: identities from lstat, a record file made durable with fsync, and
// the no-replace rename that needs nothing beyond POSIX.
#include "scan/renaming_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "scan/dir_listing.h"
#include "scan/renaming.h"

namespace nmguard {
namespace {

// The directory part of `path` as open(2) takes it.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the entries of the directory at `path` durable: a file just made
// is only found after a crash once its directory is on the disk too.
int syncDirectory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  // Some file systems cannot sync a directory; the file's data is synced
  // all the same.
  return rc == EINVAL || rc == EBADF ? 0 : rc;
}

bool isRegularOrLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

int identifyEntry(const std::string& path, EntryIdentity& out) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.index = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

RenameResult portableRenameWithoutReplacing(const std::string& from, const std::string& to,
                                            int& error) {
  if (isRegularOrLink(from)) {
    // link(2) never replaces: the one atomic refusal POSIX has. Not
    // following a link at `from` (flag 0) renames the link itself.
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
      if (unlink(from.c_str()) == 0) return RenameResult::Renamed;
      error = errno;
      unlink(to.c_str());  // back to the one name it had
      return RenameResult::Failed;
    }
    if (errno == EEXIST) return RenameResult::TargetExists;
    // EPERM, ENOTSUP, EMLINK ...: no hard link here; the check below is all
    // that is left.
  }
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return RenameResult::TargetExists;
  if (errno != ENOENT) {
    error = errno;
    return RenameResult::Failed;
  }
  // Between the look and the rename another process could still make `to`;
  // rename(2) would then replace it (a directory only when it is empty).
  if (rename(from.c_str(), to.c_str()) == 0) return RenameResult::Renamed;
  error = errno;
  return error == EEXIST || error == ENOTEMPTY ? RenameResult::TargetExists : RenameResult::Failed;
}

int absolutePath(const std::string& path, std::string& out) {
  return resolvePath(path, out) ? 0 : errno;
}

bool isAtOrBelow(const std::string& inner, const std::string& outer) {
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || (!outer.empty() && outer.back() == '/') ||
         inner[outer.size()] == '/';
}

RecordFile::~RecordFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

int RecordFile::create(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  handle_ = fd;
  return syncDirectory(directoryOf(path));
}

int RecordFile::append(std::string_view text) const {
  const int fd = static_cast<int>(handle_);
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return fsync(fd) == 0 ? 0 : errno;
}

}  // namespace nmguard
