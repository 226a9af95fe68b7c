// The directory-listing layer: what the tree scan needs to know of one
// directory, read from the operating system. One implementation file per
// platform, chosen by CMake (dir_listing_linux.cc on Linux).
//
// Contract of a listing:
// - Left out: hidden entries (on POSIX, every name beginning with '.', which
//   includes "." and ".."), and system entries: anything that is neither a
//   regular file nor a directory (FIFOs, sockets, devices, symbolic links that
//   lead nowhere or to such an entry).
// - Symbolic links are followed: a link to a regular file is listed as a file
//   with the size of its target, a link to a directory as a subdirectory.
// - Order: when asked for, files and subdirectories each in ascending byte
//   order of their names (unsigned bytes), the same on every run and file
//   system; otherwise the order the system lists them in.
// - Names are the bytes the file system gives (on Linux normally UTF-8, but
//   any bytes but '/' and NUL), unconverted.
// - The directory is read completely and closed before the call returns, so a
//   walk holds no open handle while it is below the directory.
// - A directory that cannot be opened (gone, no permission, path too long) is
//   reported as such; an error while reading ends the listing with what was
//   read so far.
#ifndef NMGUARD_SCAN_DIR_LISTING_H_
#define NMGUARD_SCAN_DIR_LISTING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nmguard {

// Identifies a directory on the system, for the walk's loop guard.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const DirectoryIdentity& o) const {
    return device == o.device && inode == o.inode;
  }
};

// The entries of one directory. Names are kept back to back in one buffer, so
// a listing reused from directory to directory stops allocating once it has
// seen the largest one.
struct DirectoryListing {
  struct Entry {
    std::uint32_t nameOffset;
    std::uint32_t nameLength;
    std::uint64_t size;  // files only, when sizes were asked for; else 0
  };
  DirectoryIdentity identity;
  std::string names;
  std::vector<Entry> files;
  std::vector<Entry> subdirectories;

  // Returns the name of an entry of this listing.
  std::string_view nameOf(const Entry& e) const {
    return std::string_view(names).substr(e.nameOffset, e.nameLength);
  }
};

// What a listing must provide beyond names and kinds. Each costs time on
// large trees, so a walk asks only for what it uses.
struct ListingOptions {
  bool fileSizes = false;  // a stat per file
  bool sorted = false;     // byte order of the names
};

// Lists the directory at `path` (the empty path is the root directory) into
// `out`, replacing what it held. Returns false when the directory cannot be
// opened; `out` is then empty.
bool listDirectory(const std::string& path, const ListingOptions& options, DirectoryListing& out);

// Returns true when a directory, or a symbolic link to one, exists at `path`
// (the empty path is the root directory). Reads the file system only.
bool directoryExists(const std::string& path);

}  // namespace nmguard

#endif  // NMGUARD_SCAN_DIR_LISTING_H_
