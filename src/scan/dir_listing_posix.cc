#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "scan/dir_listing.h"

namespace nmguard {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

const char* osPath(const std::string& path) {
  return path.empty() ? "/" : path.c_str();
}

void addEntry(DirectoryListing& out, std::vector<DirectoryListing::Entry>& group,
              std::string_view name, std::uint64_t size) {
  group.push_back({static_cast<std::uint32_t>(out.names.size()),
                   static_cast<std::uint32_t>(name.size()), size});
  out.names.append(name);
}

void sortByName(const DirectoryListing& listing, std::vector<DirectoryListing::Entry>& group) {
  // char_traits<char> compares as unsigned char, which is the byte order.
  std::sort(group.begin(), group.end(),
            [&](const DirectoryListing::Entry& a, const DirectoryListing::Entry& b) {
              return listing.nameOf(a) < listing.nameOf(b);
            });
}

}  // namespace

bool listDirectory(const std::string& path, bool withFileSizes, DirectoryListing& out) {
  out.names.clear();
  out.files.clear();
  out.subdirectories.clear();
  out.identity = {};

  const int fd = open(osPath(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  DirHandle dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return false;
  }
  out.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};

  // The listing tells the type of most entries; stat only where it does not
  // (links, file systems without d_type) or where a file's size is wanted,
  // and relative to the open directory so that the kernel does not resolve
  // the whole path again.
  while (const dirent* entry = readdir(dir.get())) {
    const char* name = entry->d_name;
    if (name[0] == '.')
      continue;
    switch (entry->d_type) {
      case DT_DIR:
        addEntry(out, out.subdirectories, name, 0);
        break;
      case DT_REG:
        if (!withFileSizes) {
          addEntry(out, out.files, name, 0);
        } else if (fstatat(dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(st.st_mode)) {
          addEntry(out, out.files, name, static_cast<std::uint64_t>(st.st_size));
        }
        break;
      case DT_LNK:
      case DT_UNKNOWN:
        if (fstatat(dirfd(dir.get()), name, &st, 0) != 0)
          break;  // dangling or gone
        if (S_ISREG(st.st_mode)) {
          addEntry(out, out.files, name,
                   withFileSizes ? static_cast<std::uint64_t>(st.st_size) : 0);
        } else if (S_ISDIR(st.st_mode)) {
          addEntry(out, out.subdirectories, name, 0);
        }
        break;
      default:
        break;  // FIFOs, sockets, devices
    }
  }
  sortByName(out, out.files);
  sortByName(out, out.subdirectories);
  return true;
}

bool directoryExists(const std::string& path) {
  struct stat st;
  return stat(osPath(path), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace nmguard
