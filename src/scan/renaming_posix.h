// The rename that refuses to replace, in the form every POSIX system has:
// renaming_linux.cc falls back to it where a file system refuses
// RENAME_NOREPLACE, and renaming_portable.cc is nothing else.
#ifndef NMGUARD_SCAN_RENAMING_POSIX_H_
#define NMGUARD_SCAN_RENAMING_POSIX_H_

#include <string>

#include "scan/renaming.h"

namespace nmguard {

// Renames as renameWithoutReplacing does: an entry that is not a directory
// by a hard link at `to` (which the system refuses to make over an entry)
// and then removing `from`; a directory, or an entry where the file system
// makes no hard links, by looking for `to` just before rename(2).
RenameResult portableRenameWithoutReplacing(const std::string& from, const std::string& to,
                                            int& error);

}  // namespace nmguard

#endif  // NMGUARD_SCAN_RENAMING_POSIX_H_
