// Linux: renameat2 with RENAME_NOREPLACE refuses an existing target in the
// same step as the rename, for files and directories alike; statx gives
// the birth time that tells an entry from a later one on the same inode.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

#include "scan/renaming.h"
#include "scan/renaming_posix.h"

namespace nmguard {
namespace {

// The inode's generation, where the file system gives no birth time: it is
// part of the handle that NFS uses to find the same file after a remount.
std::string handleMark(int dirfd, const char* name) {
  alignas(file_handle) unsigned char buffer[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
  auto* head = reinterpret_cast<file_handle*>(buffer);
  head->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  if (name_to_handle_at(dirfd, name, head, &mountId, 0) != 0) return "";
  const unsigned char* bytes = buffer + offsetof(file_handle, f_handle);
  constexpr char kDigits[] = "0123456789abcdef";
  std::string mark = "h" + std::to_string(head->handle_type) + '.';
  for (unsigned i = 0; i < head->handle_bytes && i < MAX_HANDLE_SZ; ++i) {
    const unsigned char b = bytes[i];
    mark += kDigits[b >> 4];
    mark += kDigits[b & 0xFU];
  }
  return mark;
}

}  // namespace

int identifyAt(int dirfd, const char* name, EntryIdentity& out) {
  struct statx st {};
  if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO | STATX_BTIME, &st) != 0)
    return errno;
  out.index = st.stx_ino;
  if ((st.stx_mask & STATX_BTIME) != 0) {
    char nanos[16];
    (void)std::snprintf(nanos, sizeof nanos, "%09u", static_cast<unsigned>(st.stx_btime.tv_nsec));
    out.mark = "b" + std::to_string(st.stx_btime.tv_sec) + '.' + nanos;
  } else {
    out.mark = handleMark(dirfd, name);
  }
  return 0;
}

RenameResult renameAtWithoutReplacing(int dirfd, const char* from, const char* to, int& error,
                                      bool& fellBack) {
  if (renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return RenameResult::Renamed;
  error = errno;
  if (error == EEXIST) return RenameResult::TargetExists;
  // Kernels before 3.15 and some file systems (older NFS, some FUSE) do
  // not take the flag.
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    fellBack = true;
    return portableRenameAt(dirfd, from, to, error);
  }
  return RenameResult::Failed;
}

}  // namespace nmguard
