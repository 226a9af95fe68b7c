// Renaming entries inside one tree, and keeping a record of it that
// survives a crash: what carrying out a rename plan, and undoing it, needs
// of the system. One implementation file per platform, chosen by CMake:
// renaming_linux.cc, renaming_portable.cc (the other POSIX systems), both
// on top of renaming_posix.cc, and renaming_windows.cc.
//
// Contract:
// - A tree is its root directory, held open (and locked) from open() to
//   the object's end. Every directory below it is reached from that handle
//   one name at a time, never through a symbolic link, junction or other
//   reparse point, so that nothing outside the tree is touched whatever is
//   swapped in on the way; a directory is then checked against the
//   identity recorded for it. Only the root's own path is taken as the
//   system resolves it (a link there is followed, as the walk follows it).
// - Paths below the root are '/'-joined names as the listing gives them:
//   bytes on POSIX, UTF-8 on Windows, given to the system as UTF-16 with no
//   name altered on the way (a trailing dot or space stays). A name is never
//   empty, ".", "..", nor holds '/' (on Windows, nor '\' or ':').
// - TreeDirectory::rename never replaces an entry, whatever runs beside the
//   program, where the system offers that (Linux renameat2 with
//   RENAME_NOREPLACE, Windows' rename of an open handle without replacing,
//   a file's hard link on other POSIX systems). Where it does not (a
//   directory there, a file system that takes none of them), the new name is
//   first claimed by an empty entry of the same kind and the rename replaces
//   only that claim: only a process that removes the claim and makes an
//   entry there in the instant between could lose its entry. On Linux the
//   outcome says when a file system made it fall back so.
// - It renames only the entry of the identity given: checked on the entry
//   itself right before the rename (on Windows, on the handle that is
//   renamed), and on POSIX checked again after it, the rename taken back
//   when another entry was slipped in between.
// - Errors are the system's codes, described by describeListingError.
// - Threads: none of it is shared; each object is used by one thread at a
//   time.
#ifndef NMGUARD_SCAN_RENAMING_H_
#define NMGUARD_SCAN_RENAMING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nmguard {

// What tells one entry from every other of its file system, also after the
// file system is mounted again (so no device number), and from an entry
// made later that the system gives the same index:
// - Linux: the inode number, and the birth time where the file system keeps
//   one, else its file handle (which holds the inode's generation);
// - other POSIX systems: the inode number alone;
// - Windows: the file ID and the volume's serial number; off NTFS (whose
//   ID holds a sequence number of its own) the creation time too. On FAT
//   and exFAT the ID is the position of the directory entry, which a
//   rename to a longer name may move.
struct EntryIdentity {
  std::uint64_t index = 0;
  std::string mark;  // printable ASCII, no tab; empty where the system has none
};

// Whether `now` is the entry recorded as `recorded`: the same index, and
// the same mark wherever both have one.
bool sameEntry(const EntryIdentity& recorded, const EntryIdentity& now);

// The identity as text ("INDEX" or "INDEX:MARK"), and back; false for text
// that identityText does not write.
std::string identityText(const EntryIdentity& id);
bool readIdentityText(std::string_view text, EntryIdentity& out);

// What an error of RenameTree::openDirectory says in the system's codes:
// that a directory on the way is no longer there (ENOENT;
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY for a file
// where it was), or that one is a link not followed (ELOOP, ENOTDIR;
// ERROR_CANT_RESOLVE_FILENAME for a junction or symbolic link).
bool isNotThereError(int error);
bool isLinkOnTheWayError(int error);

enum class RenameResult {
  Renamed,
  TargetExists,  // an entry is at the new name: nothing renamed
  Changed,       // the entry at the old name is not the one given, or none is
  Failed,        // the system refused; `error` says why
};

struct RenameOutcome {
  RenameResult result = RenameResult::Failed;
  int error = 0;
  // The file system refused Linux's rename that never replaces: the new
  // name was claimed first instead.
  bool fellBack = false;
  EntryIdentity after;  // Renamed: the entry's identity under its new name
};

// One open directory of a tree. Closed when it goes.
class TreeDirectory {
 public:
  TreeDirectory() = default;
  ~TreeDirectory();
  TreeDirectory(TreeDirectory&& other) noexcept;
  TreeDirectory& operator=(TreeDirectory&& other) noexcept;
  TreeDirectory(const TreeDirectory&) = delete;
  TreeDirectory& operator=(const TreeDirectory&) = delete;

  // The directory's own identity.
  const EntryIdentity& identity() const { return identity_; }

  // Puts the identity of the entry `name` (not following a link) into `out`;
  // returns 0 or the system's error code.
  int identify(std::string_view name, EntryIdentity& out) const;

  // Renames the entry `from` of this directory to `to`, if it is `expected`
  // and no entry is at `to`.
  RenameOutcome rename(std::string_view from, std::string_view to,
                       const EntryIdentity& expected) const;

  // Puts every name of the directory into `out` (hidden ones, links and
  // entries of every kind alike; not "." and ".."); returns 0 or the
  // system's error code.
  int listNames(std::vector<std::string>& out) const;

 private:
  friend class RenameTree;
  std::intptr_t handle_ = -1;
  EntryIdentity identity_;
};

// The root of a tree whose entries are renamed; once locked, locked against
// every other RenameTree of the same directory (in this process or
// another) until it goes.
class RenameTree {
 public:
  RenameTree() = default;
  RenameTree(const RenameTree&) = delete;
  RenameTree& operator=(const RenameTree&) = delete;

  // Opens the directory at `path` (a path of any length). Returns 0 or the
  // system's error code.
  int open(const std::string& path);

  // Takes the tree's lock, without waiting. Returns 0; kTreeBusy when
  // another holds it; or the system's error code.
  int lock();
  static constexpr int kTreeBusy = -1;

  // Opens the directory `relative` below the root ("" is the root itself),
  // each name in turn without following a link. Returns 0 or the system's
  // error code (a link on the way gives the system's code for one).
  int openDirectory(const std::string& relative, TreeDirectory& out) const;

  // The root's identity.
  const EntryIdentity& identity() const { return root_.identity(); }

  // Sets `inside` when the directory at `path` (as the system resolves it)
  // is the root or lies below it, by what the system says it is, so that a
  // second mount or a link of the tree is seen through. Returns 0 or the
  // system's error code.
  int holdsDirectory(const std::string& path, bool& inside) const;

 private:
  TreeDirectory root_;
};

// Puts into `out` the absolute form of `path`, with "." and ".." and
// (where the system resolves them) symbolic links resolved; returns 0 or
// the system's error code. `path` must exist.
int absolutePath(const std::string& path, std::string& out);

// A file written from its start, each write on the disk before it returns
// (fsync; FlushFileBuffers), so that what a crash leaves is what was
// written; room reserved beforehand reads as zero bytes until written.
// Closed when it goes.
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

  // Makes the file `bytes` long, zero bytes on the disk, so that writes up
  // to that length cannot fail for want of room or a file size limit.
  // Returns 0 or the system's error code.
  int reserve(std::uint64_t bytes);

  // Writes `text` after what was written before and waits until the disk
  // holds it. Returns 0 or the system's error code.
  int append(std::string_view text);

  // Cuts the file to what was written (its reserved room no longer needed).
  // Returns 0 or the system's error code.
  int trim();

  // Whether the file still has a name: false once it was removed.
  bool stillNamed() const;

  // Removes the file again, after create: for one whose room could not be
  // reserved, which holds nothing.
  void discard(const std::string& path);

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t written_ = 0;
};

}  // namespace nmguard

#endif  // NMGUARD_SCAN_RENAMING_H_
