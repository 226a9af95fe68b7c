// POSIX systems other than Linux: macOS's renamex_np and the BSDs' flags
// differ from system to system, so the rename is the form all of them
// have, and an entry is known by its inode number alone.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "scan/renaming.h"
#include "scan/renaming_posix.h"

namespace nmguard {

int identifyAt(int dirfd, const char* name, EntryIdentity& out) {
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  out.index = static_cast<std::uint64_t>(st.st_ino);
  out.mark.clear();
  return 0;
}

RenameResult renameAtWithoutReplacing(int dirfd, const char* from, const char* to, int& error,
                                      bool& /*fellBack*/) {
  // The portable rename is this system's own way, not a fallback.
  return portableRenameAt(dirfd, from, to, error);
}

}  // namespace nmguard
