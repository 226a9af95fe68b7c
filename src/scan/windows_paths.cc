#include "scan/windows_paths.h"

#include <cstddef>

namespace nmguard {

std::u16string systemPath(const std::u16string& path) {
  constexpr std::size_t kPlainLimit = MAX_PATH - 12;
  if (path.size() < kPlainLimit) return path;
  const DWORD needed = GetFullPathNameW(wide(path), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::u16string full(needed, u'\0');
  const DWORD length =
      GetFullPathNameW(wide(path), needed, reinterpret_cast<wchar_t*>(&full[0]), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  if (full.compare(0, 4, u"\\\\?\\") == 0 || full.compare(0, 4, u"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, u"\\\\") == 0) return u"\\\\?\\UNC\\" + full.substr(2);
  return u"\\\\?\\" + full;
}

}  // namespace nmguard
