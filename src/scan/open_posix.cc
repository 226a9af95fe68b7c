#include "scan/open_posix.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include "scan/dir_listing.h"
#include "scan/listing_entries.h"

namespace nmguard {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Walks `relative` one name at a time, each opened relative to the one
// before, so that the system never sees more than one name: neither the
// path limit nor the limit of links per lookup applies to the whole.
int openByNames(int base, std::string_view relative, int& error) {
  int current = base;
  bool owned = false;
  if (!relative.empty() && relative.front() == '/') {
    current = open("/", kDirectoryFlags);
    if (current < 0) {
      error = errno;
      return -1;
    }
    owned = true;
  }
  std::string name;
  std::size_t pos = 0;
  while (pos < relative.size()) {
    std::size_t end = relative.find('/', pos);
    if (end == std::string_view::npos) end = relative.size();
    if (end > pos) {
      name.assign(relative.substr(pos, end - pos));
      const int next = openat(current, name.c_str(), kDirectoryFlags);
      const int saved = errno;
      if (owned) close(current);
      if (next < 0) {
        error = saved;
        return -1;
      }
      current = next;
      owned = true;
    }
    pos = end + 1;
  }
  if (!owned) {
    // Nothing but separators after a relative start: the base itself.
    current = openat(base, ".", kDirectoryFlags);
    if (current < 0) error = errno;
  }
  return current;
}

}  // namespace

int openDirectoryAt(int base, std::string_view relative, int& error) {
  // Most paths are short and go in one call; the buffer is the thread's own.
  thread_local std::string path;
  path.assign(relative.empty() && base == AT_FDCWD ? std::string_view("/") : relative);
  const int fd = openat(base, path.c_str(), kDirectoryFlags);
  if (fd >= 0) return fd;
  error = errno;
  if ((error == ENAMETOOLONG || error == ELOOP) && path.find('/') != std::string::npos)
    return openByNames(base, path, error);
  return -1;
}

bool isDirectoryPath(const std::string& path) {
  struct stat st;
  const char* const p = path.empty() ? "/" : path.c_str();
  if (stat(p, &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENAMETOOLONG && errno != ELOOP) return false;
  // Too long for one call: the parent, opened name by name, then the last
  // name in it, which may be a directory that cannot be read.
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  int error = 0;
  const int parent = openDirectoryAt(AT_FDCWD, std::string_view(path).substr(0, slash), error);
  if (parent < 0) return false;
  const bool found = fstatat(parent, path.c_str() + slash + 1, &st, 0) == 0 && S_ISDIR(st.st_mode);
  close(parent);
  return found;
}

int readLinkAt(int dirFd, const char* name, std::string& target) {
  // readlinkat tells no length beforehand and cuts a target that does not
  // fit without saying so: a result that fills the buffer is read again
  // into one twice as large. The system's own limit on a target is far
  // below the bound here; a target past it would be an error of the file
  // system, not a link to record.
  constexpr std::size_t kInitial = 256;
  constexpr std::size_t kBound = std::size_t{1} << 20;
  target.resize(std::max(kInitial, target.capacity()));
  for (;;) {
    const ssize_t n = readlinkat(dirFd, name, target.data(), target.size());
    if (n < 0) {
      const int error = errno;
      target.clear();
      return error;
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return 0;
    }
    if (target.size() >= kBound) {
      target.clear();
      return ENAMETOOLONG;
    }
    target.resize(target.size() * 2);
  }
}

std::size_t handleBudgetFromLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::size_t{1} << 16;
  return std::max<std::size_t>(4, static_cast<std::size_t>(limit.rlim_cur) / 4);
}

void addSpecialEntry(unsigned mode, const char* name, const ListingOptions& options,
                     DirectoryListing& out) {
  if (!options.specialFiles) return;
  const auto m = static_cast<mode_t>(mode);
  if (S_ISCHR(m) || S_ISBLK(m)) {
    addListingEntry(out, out.specials, name, DirectoryListing::kDeviceNode);
  } else if (S_ISFIFO(m) || S_ISSOCK(m)) {
    addListingEntry(out, out.specials, name, 0);
  }
}

bool addSymlinkEntry(int dirFd, const char* name, DirectoryListing& out) {
  thread_local std::string target;  // reused by each listing thread
  const int error = readLinkAt(dirFd, name, target);
  if (error == EINVAL) return false;
  if (error == ENOENT) return true;  // vanished: nothing to list
  // A target out of reach (a directory that can be read but not searched)
  // still leaves a link, as the listing of names alone sees it.
  if (error != 0 && out.error == 0) out.error = error;
  addListingSymlink(out, name, target);
  return true;
}

bool resolvePath(const std::string& path, std::string& out) {
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  const std::unique_ptr<char, Free> resolved(realpath(path.c_str(), nullptr));
  if (!resolved) return false;
  out.assign(resolved.get());
  return true;
}

bool readSymlinkTarget(const std::string& path, std::string& out) {
  return readLinkAt(AT_FDCWD, path.c_str(), out) == 0;
}

}  // namespace nmguard
