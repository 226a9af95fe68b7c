// What the POSIX renaming layer (renaming_posix.cc) leaves to each system:
// how an entry is identified and how a rename refuses to replace.
// renaming_linux.cc gives Linux's, renaming_portable.cc the form every
// POSIX system has.
#ifndef NMGUARD_SCAN_RENAMING_POSIX_H_
#define NMGUARD_SCAN_RENAMING_POSIX_H_

#include "scan/renaming.h"

namespace nmguard {

// Puts the identity of the entry `name` of the open directory `dirfd`
// into `out`, not following a link ("." is the directory itself). Returns
// 0 or errno.
int identifyAt(int dirfd, const char* name, EntryIdentity& out);

// Renames `from` to `to` within the open directory `dirfd` unless an entry
// is at `to`. Sets `fellBack` when the file system refused the system's own
// rename that never replaces, and portableRenameAt did it.
RenameResult renameAtWithoutReplacing(int dirfd, const char* from, const char* to, int& error,
                                      bool& fellBack);

// The same in the form every POSIX system has: an entry that is not a
// directory by a hard link at `to` (which the system refuses to make over
// an entry) and then removing `from`; a directory, or an entry where the
// file system makes no hard links, by claiming `to` with an empty entry of
// its kind (made only where none is) and renaming over the claim.
RenameResult portableRenameAt(int dirfd, const char* from, const char* to, int& error);

}  // namespace nmguard

#endif  // NMGUARD_SCAN_RENAMING_POSIX_H_
