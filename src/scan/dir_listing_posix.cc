// Any POSIX system: reads directories with opendir/readdir, which every one
// of them has, instead of a system call of one kernel. The Linux file does
// the same faster; this one is what macOS and the BSDs build, and Linux
// builds it with NMGUARD_PORTABLE_LISTING so that it is tested there too.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "scan/dir_listing.h"
#include "scan/listing_entries.h"
#include "scan/open_posix.h"

namespace nmguard {

// The descriptor alone until the directory is listed; then the stream that
// fdopendir made of it, which owns the descriptor from then on.
struct OpenDirectory {
  int fd;
  DIR* stream;
};

void OpenDirectoryCloser::operator()(OpenDirectory* dir) const {
  if (dir->stream != nullptr) {
    closedir(dir->stream);
  } else {
    close(dir->fd);
  }
  delete dir;
}

namespace {

// Kept as the listing's error unless an earlier one is.
void noteError(DirectoryListing& out, int error) {
  if (out.error == 0) out.error = error;
}

// A failed stat of an entry that vanished, or of a link that leads nowhere
// (or round in circles), only means there is nothing to see.
bool nothingThere(int error) {
  return error == ENOENT || error == ELOOP || error == ENOTDIR;
}

// Follows the entry wherever the type is not known from the listing alone,
// or a size is wanted. Without AT_SYMLINK_NOFOLLOW, fstatat reports the
// target: a link to a file gets the target's st_size, not the length of the
// link text, on macOS and the BSDs as on Linux. A link that leads nowhere or
// into a loop fails here and is left out, as a system entry. With
// symlinksAsLinks nothing is followed: a link (`isLink` when the listing
// tells so, else found by a stat of the entry itself) is listed as one.
void classify(int dirFd, const char* name, bool typeKnown, bool isDir, bool isReg, bool isLink,
              const ListingOptions& options, DirectoryListing& out) {
  const bool withFileSizes = options.fileSizes;
  if (typeKnown && isDir) {
    addListingEntry(out, out.subdirectories, name, 0);
    return;
  }
  if (typeKnown && isReg && !withFileSizes) {
    addListingEntry(out, out.files, name, 0);
    return;
  }
  if (options.symlinksAsLinks && isLink && addSymlinkEntry(dirFd, name, out)) return;
  const int statFlags = options.symlinksAsLinks ? AT_SYMLINK_NOFOLLOW : 0;
  struct stat st;
  if (fstatat(dirFd, name, &st, statFlags) != 0) {
    if (nothingThere(errno)) {
      // A link that leads nowhere, or round in circles, stays a link.
      if (options.unfollowableLinks && (isLink || errno == ELOOP))
        addSymlinkEntry(dirFd, name, out);
      return;
    }
    noteError(out, errno);
    // A regular file whose size is out of reach (a directory that can be
    // read but not searched) is still a file, as for the walk without sizes.
    if (typeKnown && isReg) addListingEntry(out, out.files, name, 0);
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    // Only a stat that does not follow links sees one.
    if (!isLink) addSymlinkEntry(dirFd, name, out);
    return;
  }
  if (S_ISREG(st.st_mode) || (typeKnown && isReg)) {
    // Listed as a file but replaced since: still a file, as for the walk
    // without sizes, with no size of its own.
    const bool sized = withFileSizes && S_ISREG(st.st_mode);
    addListingEntry(out, out.files, name, sized ? static_cast<std::uint64_t>(st.st_size) : 0);
    // A file with more than one name, or reached through a link, kept so
    // that its data counts once.
    if (sized && options.linkedFiles && (st.st_nlink > 1 || isLink || options.everyFileLinked)) {
      out.linkedFiles.push_back(
          {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
           static_cast<std::uint64_t>(st.st_size),
           out.files.back().nameOffset,
           isLink});
    }
  } else if (S_ISDIR(st.st_mode)) {
    // Without the listing's type, only a stat of the entry itself tells a link.
    struct stat own;
    const bool link =
        isLink || (!typeKnown && fstatat(dirFd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(own.st_mode));
    addListingEntry(out, out.subdirectories, name, link ? DirectoryListing::kThroughLink : 0);
  } else {
    addSpecialEntry(st.st_mode, name, options, out);
  }
}

}  // namespace

DirectoryHandle openDirectory(const OpenDirectory* base, std::string_view relative, int& error) {
  const int fd = openDirectoryAt(base != nullptr ? base->fd : AT_FDCWD, relative, error);
  if (fd < 0) return nullptr;
  return DirectoryHandle(new OpenDirectory{fd, nullptr});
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

  const int fd = dir.fd;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    out.error = errno;
    return ListingResult::NotOpened;
  }
  out.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (enter && !enter(out.identity)) return ListingResult::NotEntered;
  // The descriptor stays valid for openat of the subdirectories: the stream
  // only reads from it.
  dir.stream = fdopendir(fd);
  if (dir.stream == nullptr) {
    out.error = errno;
    return ListingResult::NotOpened;
  }

  // readdir on a stream of its own is safe on several threads at once
  // (POSIX.1-2008 leaves only a shared stream unsafe); readdir_r is
  // deprecated. Only errno tells an error from the end; either ends the
  // listing.
  std::size_t sincePause = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.stream);
    if (entry == nullptr) {
      if (errno != 0) noteError(out, errno);
      break;
    }
    if (options.pause && ++sincePause == kEntriesPerPause) {
      sincePause = 0;
      options.pause();
    }
    if (entry->d_name[0] == '.' && (!options.hiddenEntries || isDotOrDotDot(entry->d_name)))
      continue;
#ifdef DT_UNKNOWN
    // d_type is not in POSIX; where the system fills it, most entries need
    // no stat. DT_UNKNOWN (some file systems) and DT_LNK are stat'ed.
    const unsigned char type = entry->d_type;
    classify(fd, entry->d_name, type == DT_DIR || type == DT_REG, type == DT_DIR, type == DT_REG,
             type == DT_LNK, options, out);
#else
    classify(fd, entry->d_name, false, false, false, false, options, out);
#endif
  }
  // macOS stores names decomposed (NFD: "ä" as "a" + U+0308) and gives them
  // back that way; they are passed on unchanged, since the name mapping to
  // code page 850 composes a letter and U+0308, and the written path must be
  // the bytes the file system holds.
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
  // POSIX has no affinity query; the online count is what every system here
  // answers.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace nmguard
