// Opening directories and reading links on POSIX systems, shared by the
// listing files of Linux and of the other systems.
#ifndef NMGUARD_SCAN_OPEN_POSIX_H_
#define NMGUARD_SCAN_OPEN_POSIX_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "scan/dir_listing.h"

namespace nmguard {

// Opens the directory at `relative` from the directory open as `base`
// (AT_FDCWD: the current directory; an absolute path ignores it; the empty
// path is the root), links followed. A path the system refuses whole, for
// its length or the number of links in it, is opened one name at a time.
// Returns the descriptor, or -1 with `error` set.
int openDirectoryAt(int base, std::string_view relative, int& error);

// Returns true when `path` (the empty path is the root) names a directory
// or a link to one, whatever the path's length; it need not be readable.
bool isDirectoryPath(const std::string& path);

// Reads the target text of the symbolic link `name` in the directory open as
// `dirFd` into `target`, whatever its length. Returns 0, or the system's
// error code (EINVAL: `name` is not a symbolic link) with `target` empty.
int readLinkAt(int dirFd, const char* name, std::string& target);

// Lists the symbolic link `name` of the directory open as `dirFd` in `out`
// with its target. Returns false when it is no link after all (replaced
// since it was listed), for the caller to sort it out by what it is now. A
// link whose target cannot be read is listed with an empty target, the
// error kept in out.error; one that vanished is left out.
bool addSymlinkEntry(int dirFd, const char* name, DirectoryListing& out);

// Lists `name`, of file mode `mode`, in out.specials when it is a FIFO,
// socket or device node and options.specialFiles asks for them. Returns
// nothing; anything else is left out.
void addSpecialEntry(unsigned mode, const char* name, const ListingOptions& options,
                     DirectoryListing& out);

// Returns a quarter of the process's limit of open descriptors, at least 4:
// what a walk may keep open while the rest stays free for the program.
std::size_t handleBudgetFromLimit();

}  // namespace nmguard

#endif  // NMGUARD_SCAN_OPEN_POSIX_H_
