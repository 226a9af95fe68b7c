// Windows: the program's paths as the system's calls take them, and handles
// that close themselves. Shared by the listing and the renaming, which both
// hand paths of any length to the system.
#ifndef NMGUARD_SCAN_WINDOWS_PATHS_H_
#define NMGUARD_SCAN_WINDOWS_PATHS_H_

#include <windows.h>

#include <string>

namespace nmguard {

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() {
    if (valid()) CloseHandle(h_);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// wchar_t is a UTF-16 unit on Windows.
inline const wchar_t* wide(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

// Returns `path` in a form the system calls take whatever its length. Up to
// the old limit the path goes as it is; beyond it, as the \\?\ form of the
// full path, which has no limit but is not normalised by the system, so it
// is normalised here first (separators, "." and "..", the current
// directory).
std::u16string systemPath(const std::u16string& path);

}  // namespace nmguard

#endif  // NMGUARD_SCAN_WINDOWS_PATHS_H_
