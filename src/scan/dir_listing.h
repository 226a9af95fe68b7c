// The directory-listing layer: what the tree scan needs to know of one
// directory, read from the operating system. One implementation file per
// platform, chosen by CMake (dir_listing_linux.cc on Linux).
//
// Contract of a listing:
// - Directories are opened relative to an open directory (openat on POSIX),
//   so neither the length of a path nor the number of links in it limits a
//   walk; only the start is opened by its path. A handle holds one
//   descriptor (on Windows, none: it holds the long-path form of the path).
// - Left out: hidden entries (on POSIX, every name beginning with '.'; on
//   Windows, entries marked hidden or system) unless asked for, "." and ".."
//   always, and system entries: anything that is neither a regular file nor
//   a directory (FIFOs, sockets, devices, symbolic links that lead nowhere or
//   to such an entry) unless specialFiles asks for the FIFOs, sockets and
//   devices, which then go to `specials`. With symlinksAsLinks, no symbolic
//   link is left out
//   but a hidden one; with unfollowableLinks, a link that leads nowhere or
//   into a loop is listed as a link, as a writer told to follow links
//   records it.
// - Symbolic links are followed unless asked otherwise: a link to a regular
//   file is listed as a file with the size of its target, a link to a
//   directory as a subdirectory. With symlinksAsLinks every symbolic link,
//   whatever it leads to (nothing, a loop, another link), is listed in
//   `symlinks` with its target text instead, as disc writers record a link
//   that they are not told to follow; what it leads to is not looked at, so
//   no directory is entered through a link. On Windows that is a reparse
//   point of tag IO_REPARSE_TAG_SYMLINK; junctions (mount points) are still
//   followed as directories.
// - Order: when asked for, files, subdirectories and (with sortedFiles)
//   special files and symbolic links each in ascending byte order of their names (unsigned
//   bytes), the same on every run and file system; otherwise the order the
//   system lists them in.
// - Names are the bytes the file system gives (on Linux normally UTF-8, but
//   any bytes but '/' and NUL), unconverted. So are the targets of links on
//   POSIX (readlinkat relative to the open directory). On Windows names and
//   targets are converted from UTF-16 to UTF-8; a target is the link's print
//   name as the system shows it (its substitute name, without a leading
//   "\??\", when it has none), backslashes and all.
// - A directory is read completely before listDirectory returns; its handle
//   stays open until the caller drops it.
// - A directory that cannot be opened (gone, no permission) is reported as
//   such, with the system's error. An error while reading ends the listing
//   with what was read so far and is kept in the listing. So is an entry
//   whose kind or size cannot be read: a file whose size cannot be read is
//   still listed, with size 0, so that a listing with sizes and one without
//   see the same entries; so is a symbolic link whose target cannot be read,
//   with an empty target; an entry of unknown kind is left out. An entry that
//   vanished meanwhile is left out without an error.
// - Threads: openDirectory and listDirectory may run on several threads at
//   once, listDirectory each call with its own handle and `out`; a handle
//   may be the base of several openDirectory calls at once. The other
//   functions may be called from any thread.
#ifndef NMGUARD_SCAN_DIR_LISTING_H_
#define NMGUARD_SCAN_DIR_LISTING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "texts/path_separator.h"

namespace nmguard {

// Identifies a directory on the system (device and inode on POSIX), so that
// a walk enters each directory once however many entries lead to it.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const DirectoryIdentity& o) const {
    return device == o.device && inode == o.inode;
  }
};

struct DirectoryIdentityHash {
  std::size_t operator()(const DirectoryIdentity& id) const {
    return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ULL ^ id.device);
  }
};

// The entries of one directory. Names are kept back to back in one buffer, so
// a listing reused from directory to directory stops allocating once it has
// seen the largest one.
struct DirectoryListing {
  struct Entry {
    std::uint32_t nameOffset;
    std::uint32_t nameLength;
    // Files: the size, when sizes were asked for, else 0. Subdirectories:
    // kThroughLink for one reached through a symbolic link (followed),
    // else 0.
    std::uint64_t size;
  };
  static constexpr std::uint64_t kThroughLink = 1;
  DirectoryIdentity identity;
  // 0, or the system's error code when the directory could not be opened or
  // not all of it could be read (the first such error).
  int error = 0;
  std::string names;
  std::vector<Entry> files;
  std::vector<Entry> subdirectories;
  // When asked for: the files that have more than one name (hard links),
  // by identity (device and inode, as for directories) and size, so that a
  // walk can count their data once, as a disc writer stores it once.
  // A file reached through a symbolic link (followed) is noted as well,
  // whatever its link count, with `throughLink` set: its data may be stored
  // under another name too. With everyFileLinked, so is every file.
  struct LinkedFile {
    DirectoryIdentity identity;
    std::uint64_t size;
    std::uint32_t nameOffset;  // of its entry in `files`
    bool throughLink = false;
  };
  std::vector<LinkedFile> linkedFiles;
  // When asked for (symlinksAsLinks): the symbolic links, each with its name
  // and then its target text in `names`; otherwise empty.
  struct Symlink {
    std::uint32_t nameOffset;
    std::uint32_t nameLength;
    std::uint32_t targetOffset;
    std::uint32_t targetLength;
  };
  std::vector<Symlink> symlinks;
  // When asked for (specialFiles): the FIFOs, sockets and device nodes,
  // with `size` kDeviceNode for a device (whose number a writer records),
  // else 0; otherwise empty.
  std::vector<Entry> specials;
  static constexpr std::uint64_t kDeviceNode = 1;

  // Returns the name of an entry of this listing.
  std::string_view nameOf(const Entry& e) const {
    return std::string_view(names).substr(e.nameOffset, e.nameLength);
  }
  // Returns the name of a symbolic link of this listing.
  std::string_view nameOf(const Symlink& s) const {
    return std::string_view(names).substr(s.nameOffset, s.nameLength);
  }
  // Returns the target text of a symbolic link of this listing: empty when
  // it could not be read.
  std::string_view targetOf(const Symlink& s) const {
    return std::string_view(names).substr(s.targetOffset, s.targetLength);
  }
};

// What a listing must provide beyond names and kinds. Each costs time on
// large trees, so a walk asks only for what it uses.
struct ListingOptions {
  bool fileSizes = false;             // a stat per file
  bool sortedFiles = false;           // files in byte order of the names
  bool sortedSubdirectories = false;  // subdirectories in byte order of the names
  bool hiddenEntries = false;         // hidden entries listed too
  bool linkedFiles = false;           // DirectoryListing::linkedFiles filled (with fileSizes;
                                      // POSIX only: Windows lists no link counts)
  bool everyFileLinked = false;       // with linkedFiles: every file noted there, for a
                                      // directory reached through a link, whose files
                                      // other links may reach too
  bool symlinksAsLinks = false;       // symbolic links listed as links, with their
                                      // targets, in DirectoryListing::symlinks
  bool unfollowableLinks = false;     // links followed, but those that lead nowhere
                                      // or into a loop listed as links
  bool specialFiles = false;          // FIFOs, sockets and devices listed in
                                      // DirectoryListing::specials, as disc writers
                                      // record them (POSIX only)
  // Run on the listing's thread now and then while a large directory is
  // read, so that a caller with other duties is not held up by it; may be
  // empty.
  std::function<void()> pause;
};

enum class ListingResult {
  Listed,      // `out` holds the entries
  NotOpened,   // the directory cannot be read; `out` is empty
  NotEntered,  // opened, but `enter` declined it; `out` holds only its identity
};

// Asked once the directory's identity is known, before anything is read;
// returns false to leave the directory unread. Runs on the listing's
// thread.
using EnterQuery = std::function<bool(const DirectoryIdentity&)>;

// An open directory: defined by each platform's file.
struct OpenDirectory;
struct OpenDirectoryCloser {
  void operator()(OpenDirectory* dir) const;
};
// Owns an open directory; empty when it could not be opened.
using DirectoryHandle = std::unique_ptr<OpenDirectory, OpenDirectoryCloser>;

// Opens a directory: with `base` null, the one at the path `relative` (the
// empty path is the root directory); otherwise the one reached from `base`
// through the names in `relative`, joined by kPathSeparator, each looked up
// in the directory before it, symbolic links followed. Returns the handle,
// or an empty one with `error` set to the system's error code.
DirectoryHandle openDirectory(const OpenDirectory* base, std::string_view relative, int& error);

// Lists the directory open in `dir` into `out`, replacing what it held, and
// returns how far it got. `enter` may be empty, which enters every
// directory. A handle is listed at most once.
ListingResult listDirectory(OpenDirectory& dir, const ListingOptions& options,
                            const EnterQuery& enter, DirectoryListing& out);

// Returns how many directory handles a walk may keep open at once besides
// the few each of its threads is using: a share of the process's limit.
std::size_t directoryHandleBudget();

// Returns the system's description of a listing's error code.
std::string describeListingError(int error);

// Puts into `out` the absolute path of `path` with every symbolic link, "."
// and ".." resolved, and returns true; false when it cannot be resolved (it
// does not exist, or the platform does not resolve paths).
bool resolvePath(const std::string& path, std::string& out);

// Puts the target text of the symbolic link at `path` into `out` and returns
// true; false when it is no link or cannot be read (or the platform lists
// no targets).
bool readSymlinkTarget(const std::string& path, std::string& out);

// Returns true when a directory, or a symbolic link to one, exists at `path`
// (the empty path is the root directory). Reads the file system only.
bool directoryExists(const std::string& path);

// Returns the number of processors this process may run on (at least 1).
std::size_t usableProcessorCount();

}  // namespace nmguard

#endif  // NMGUARD_SCAN_DIR_LISTING_H_
