// Linux: renameat2 with RENAME_NOREPLACE refuses an existing target in the
// same step as the rename, for files and directories alike.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "scan/renaming.h"
#include "scan/renaming_posix.h"

namespace nmguard {

RenameResult renameWithoutReplacing(const std::string& from, const std::string& to, int& error) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return RenameResult::Renamed;
  error = errno;
  if (error == EEXIST) return RenameResult::TargetExists;
  // Kernels before 3.15 and some file systems (older NFS, some FUSE) do
  // not take the flag.
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP)
    return portableRenameWithoutReplacing(from, to, error);
  return RenameResult::Failed;
}

}  // namespace nmguard
