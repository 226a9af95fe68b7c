// Linux: reads directories with getdents64 into a buffer reused for every
// directory a thread lists, instead of a readdir stream allocated per
// directory; on large trees the listing calls are a good part of the walk's
// time.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "scan/dir_listing.h"
#include "scan/listing_entries.h"
#include "scan/open_posix.h"

namespace nmguard {

struct OpenDirectory {
  int fd;
};

void OpenDirectoryCloser::operator()(OpenDirectory* dir) const {
  close(dir->fd);
  delete dir;
}

namespace {

// Large enough for a typical directory in one call. One per listing thread,
// made on the thread's first listing, since the walk's threads list at the
// same time.
constexpr std::size_t kListingBufferSize = std::size_t{64} * 1024;

char* listingBuffer() {
  thread_local std::vector<char> buffer;
  if (buffer.empty()) buffer.resize(kListingBufferSize);
  return buffer.data();
}

// Kept as the listing's error unless an earlier one is.
void noteError(DirectoryListing& out, int error) {
  if (out.error == 0) out.error = error;
}

// A failed stat of an entry that vanished, or of a link that leads nowhere
// (or round in circles), only means there is nothing to see.
bool nothingThere(int error) {
  return error == ENOENT || error == ELOOP || error == ENOTDIR;
}

// Keeps a regular file with more than one name, or one reached through a
// link, among the listing's linked files, when asked for.
void noteLinkedFile(const struct stat& st, const ListingOptions& options, DirectoryListing& out,
                    bool throughLink = false) {
  if (!options.linkedFiles || !S_ISREG(st.st_mode)) return;
  if (st.st_nlink < 2 && !throughLink && !options.everyFileLinked) return;
  out.linkedFiles.push_back(
      {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
       static_cast<std::uint64_t>(st.st_size),
       out.files.back().nameOffset,
       throughLink});
}

// Lists a FIFO, socket or device that the listing's type tells, when asked
// for; anything else the file system may tell is left out.
void addSpecialOfType(unsigned char type, const char* name, const ListingOptions& options,
                      DirectoryListing& out) {
  if (!options.specialFiles) return;
  if (type == DT_FIFO || type == DT_SOCK) {
    addListingEntry(out, out.specials, name, 0);
  } else if (type == DT_CHR || type == DT_BLK) {
    addListingEntry(out, out.specials, name, DirectoryListing::kDeviceNode);
  }
}

// With symlinksAsLinks: sorts out an entry whose type the listing does not
// tell, by a stat of the entry itself, not of what a link leads to.
void classifyUnfollowed(int dirFd, const char* name, const ListingOptions& options,
                        DirectoryListing& out) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (!nothingThere(errno)) noteError(out, errno);
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    addSymlinkEntry(dirFd, name, out);
  } else if (S_ISREG(st.st_mode)) {
    addListingEntry(out, out.files, name,
                    options.fileSizes ? static_cast<std::uint64_t>(st.st_size) : 0);
    if (options.fileSizes) noteLinkedFile(st, options, out);
  } else if (S_ISDIR(st.st_mode)) {
    addListingEntry(out, out.subdirectories, name, 0);
  } else {
    addSpecialEntry(st.st_mode, name, options, out);
  }
}

// Sorts out one entry: the listing tells the type of most entries; stat only
// where it does not (links, file systems without d_type) or where a file's
// size is wanted, and relative to the open directory so that the kernel does
// not resolve the whole path again.
void classify(int dirFd, const char* name, unsigned char type, const ListingOptions& options,
              DirectoryListing& out) {
  const bool withFileSizes = options.fileSizes;
  struct stat st;
  if (options.symlinksAsLinks && (type == DT_LNK || type == DT_UNKNOWN)) {
    if (type == DT_LNK && addSymlinkEntry(dirFd, name, out)) return;
    classifyUnfollowed(dirFd, name, options, out);
    return;
  }
  switch (type) {
    case DT_DIR:
      addListingEntry(out, out.subdirectories, name, 0);
      return;
    case DT_REG:
      if (!withFileSizes) {
        addListingEntry(out, out.files, name, 0);
      } else if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Replaced by something else since it was listed: the listing
        // without sizes would have seen a file, so keep it one.
        addListingEntry(out, out.files, name,
                        S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0);
        noteLinkedFile(st, options, out);
      } else if (!nothingThere(errno)) {
        // Listed, but its size is out of reach (a directory that can be read
        // but not searched): still a file, as for the walk without sizes.
        noteError(out, errno);
        addListingEntry(out, out.files, name, 0);
      }
      return;
    case DT_LNK:
    case DT_UNKNOWN:
      if (fstatat(dirFd, name, &st, 0) != 0) {
        const int error = errno;
        if (!nothingThere(error)) {
          noteError(out, error);
        } else if (options.unfollowableLinks && (type == DT_LNK || error == ELOOP)) {
          // A link that leads nowhere, or round in circles, stays a link.
          addSymlinkEntry(dirFd, name, out);
        }
        return;
      }
      if (S_ISREG(st.st_mode)) {
        addListingEntry(out, out.files, name,
                        withFileSizes ? static_cast<std::uint64_t>(st.st_size) : 0);
        if (withFileSizes) noteLinkedFile(st, options, out, type == DT_LNK);
      } else if (S_ISDIR(st.st_mode)) {
        // A file system that tells no types needs a second look to tell a
        // link from the directory itself.
        struct stat own;
        const bool link = type == DT_LNK || (type == DT_UNKNOWN &&
                                             fstatat(dirFd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                                             S_ISLNK(own.st_mode));
        addListingEntry(out, out.subdirectories, name, link ? DirectoryListing::kThroughLink : 0);
      } else {
        addSpecialEntry(st.st_mode, name, options, out);
      }
      return;
    default:
      addSpecialOfType(type, name, options, out);
      return;
  }
}

}  // namespace

DirectoryHandle openDirectory(const OpenDirectory* base, std::string_view relative, int& error) {
  const int fd = openDirectoryAt(base != nullptr ? base->fd : AT_FDCWD, relative, error);
  if (fd < 0) return nullptr;
  return DirectoryHandle(new OpenDirectory{fd});
}

ListingResult listDirectory(OpenDirectory& dir, const ListingOptions& options,
                            const EnterQuery& enter, DirectoryListing& out) {
  out.names.clear();
  out.files.clear();
  out.subdirectories.clear();
  out.linkedFiles.clear();
  out.symlinks.clear();
  out.specials.clear();
  out.identity = {};
  out.error = 0;

  struct stat st;
  if (fstat(dir.fd, &st) != 0) {
    out.error = errno;
    return ListingResult::NotOpened;
  }
  out.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (enter && !enter(out.identity)) return ListingResult::NotEntered;

  char* const buffer = listingBuffer();
  std::size_t sincePause = 0;
  for (;;) {
    const ssize_t n = getdents64(dir.fd, buffer, kListingBufferSize);
    if (n < 0) noteError(out, errno);
    if (n <= 0) break;  // the end, or an error: either ends the listing
    for (ssize_t pos = 0; pos < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + pos);
      pos += entry->d_reclen;
      if (options.pause && ++sincePause == kEntriesPerPause) {
        sincePause = 0;
        options.pause();
      }
      if (entry->d_name[0] == '.' && (!options.hiddenEntries || isDotOrDotDot(entry->d_name)))
        continue;
      classify(dir.fd, entry->d_name, entry->d_type, options, out);
    }
  }
  if (options.sortedFiles) {
    sortListingEntries(out, out.files);
    if (options.pause) options.pause();
  }
  if (options.sortedSubdirectories) sortListingEntries(out, out.subdirectories);
  if (options.sortedFiles && !out.symlinks.empty()) sortListingEntries(out, out.symlinks);
  if (options.sortedFiles && !out.specials.empty()) sortListingEntries(out, out.specials);
  return ListingResult::Listed;
}

std::string describeListingError(int error) {
  // strerror_r comes in two incompatible variants; the walk asks for
  // descriptions on one thread only, so plain strerror will do.
  return std::strerror(error);
}

bool directoryExists(const std::string& path) {
  return isDirectoryPath(path);
}

std::size_t directoryHandleBudget() {
  return handleBudgetFromLimit();
}

std::size_t usableProcessorCount() {
  // The affinity mask, not the online count: under taskset or a container's
  // CPU set, threads beyond it would only take turns.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace nmguard
