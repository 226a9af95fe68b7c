// Renaming entries of a tree and keeping a record of it that survives a
// crash: what carrying out a rename plan needs of the system. One
// implementation file per platform, chosen by CMake: renaming_linux.cc,
// renaming_posix.cc (the other POSIX systems, and Linux's fallback) and
// renaming_windows.cc.
//
// Contract:
// - Paths are the program's: bytes as they are on POSIX; UTF-8 on Windows,
//   given to the system as UTF-16 (a long path in its \\?\ form).
// - Nothing follows a symbolic link at the end of a path: a link is
//   identified and renamed as itself.
// - renameWithoutReplacing never replaces an entry, whatever runs beside
//   the program, where the system offers that (Linux renameat2 with
//   RENAME_NOREPLACE, Windows MoveFileExW without MOVEFILE_REPLACE_EXISTING,
//   a file's hard link on other POSIX systems); where it does not (a
//   directory on those, or a file system that takes neither), the target is
//   looked for just before the rename, which leaves the short race the
//   system leaves.
// - Errors are the system's codes, described by describeListingError.
// - Threads: the functions keep no state; a RecordFile is used by one
//   thread at a time.
#ifndef NMGUARD_SCAN_RENAMING_H_
#define NMGUARD_SCAN_RENAMING_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace nmguard {

// What tells one entry from every other on the system while it exists,
// whatever it is named: device and inode on POSIX, the volume's serial
// number and the file index on Windows.
struct EntryIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const EntryIdentity& o) const { return device == o.device && index == o.index; }
  bool operator!=(const EntryIdentity& o) const { return !(*this == o); }
};

// Puts the identity of the entry at `path` into `out` and returns 0, or
// returns the system's error code.
int identifyEntry(const std::string& path, EntryIdentity& out);

enum class RenameResult {
  Renamed,
  TargetExists,  // an entry is at `to`: nothing was renamed
  Failed,        // the system refused; `error` says why
};

// Renames the entry at `from` to `to`, a path in the same directory,
// unless an entry is at `to`. Returns what happened, with `error` set when
// it Failed.
RenameResult renameWithoutReplacing(const std::string& from, const std::string& to, int& error);

// Puts into `out` the absolute form of `path`, with "." and ".." and
// (where the system resolves them) symbolic links resolved; returns 0 or
// the system's error code. `path` must exist.
int absolutePath(const std::string& path, std::string& out);

// Returns true when the absolute path `inner` is `outer` or lies below it,
// comparing names as the system does (without case on Windows).
bool isAtOrBelow(const std::string& inner, const std::string& outer);

// A file that is only ever appended to, each append on the disk before
// append returns (fsync; FlushFileBuffers), so that what a crash leaves is
// what was appended. Closed when it goes.
class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Creates the file at `path`, which must not exist (no file is ever
  // replaced), with its name on the disk as well. Returns 0 or the
  // system's error code.
  int create(const std::string& path);

  // Appends `text` and waits until the disk holds it. Returns 0 or the
  // system's error code.
  int append(std::string_view text) const;

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace nmguard

#endif  // NMGUARD_SCAN_RENAMING_H_
