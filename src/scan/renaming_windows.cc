// Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING asks the file
// system to refuse an existing target in the same step as the rename, so
// nothing that runs beside the program can put an entry there between a
// look and the rename; without MOVEFILE_COPY_ALLOWED it never falls back to
// copying either. Paths are UTF-8 inside the program and UTF-16 towards the
// system, in their \\?\ form when they are long.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/renaming.h"
#include "scan/windows_paths.h"
#include "texts/utf16.h"

namespace nmguard {

namespace {

std::u16string toSystem(const std::string& path) {
  std::u16string path16;
  appendUtf8AsUtf16(path16, path);
  return systemPath(path16);
}

int lastError() {
  return static_cast<int>(GetLastError());
}

bool isSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// The \\?\ form names the same entry as the plain one, either separator
// the same as the other, and a separator at the end the same directory as
// none, so none of them counts in a comparison; a root ("C:\") becomes its
// drive ("C:"), which a separator follows in every path below it.
std::u16string comparable(const std::string& path) {
  std::u16string p;
  appendUtf8AsUtf16(p, path);
  if (p.compare(0, 8, u"\\\\?\\UNC\\") == 0) {
    p.erase(2, 6);
  } else if (p.compare(0, 4, u"\\\\?\\") == 0) {
    p.erase(0, 4);
  }
  std::replace(p.begin(), p.end(), u'/', u'\\');
  while (!p.empty() && isSeparator(p.back()))
    p.pop_back();
  return p;
}

}  // namespace

int identifyEntry(const std::string& path, EntryIdentity& out) {
  // Attributes only and shared with every other opener, so that an entry in
  // use elsewhere is identified all the same; the reparse point flag keeps a
  // link or junction from being followed.
  const UniqueHandle h(
      CreateFileW(wide(toSystem(path)), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return lastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info)) return lastError();
  out.device = info.dwVolumeSerialNumber;
  out.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return 0;
}

RenameResult renameWithoutReplacing(const std::string& from, const std::string& to, int& error) {
  error = 0;
  if (MoveFileExW(wide(toSystem(from)), wide(toSystem(to)), 0)) return RenameResult::Renamed;
  const DWORD failure = GetLastError();
  if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS)
    return RenameResult::TargetExists;
  error = static_cast<int>(failure);
  return RenameResult::Failed;
}

int absolutePath(const std::string& path, std::string& out) {
  out.clear();
  std::u16string path16;
  appendUtf8AsUtf16(path16, path);
  DWORD needed = GetFullPathNameW(wide(path16), 0, nullptr, nullptr);
  // Another thread may change the current directory between the two calls,
  // and a relative path then needs more room than was asked for: ask again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (needed == 0) return lastError();
    std::u16string full(needed, u'\0');
    const DWORD length =
        GetFullPathNameW(wide(path16), needed, reinterpret_cast<wchar_t*>(&full[0]), nullptr);
    if (length == 0) return lastError();
    if (length < needed) {
      full.resize(length);
      appendUtf16AsUtf8(out, full);
      return 0;
    }
    needed = length;
  }
  return ERROR_INSUFFICIENT_BUFFER;
}

bool isAtOrBelow(const std::string& inner, const std::string& outer) {
  if (outer.empty()) return false;
  const std::u16string in = comparable(inner);
  const std::u16string out = comparable(outer);
  if (in.size() < out.size()) return false;
  if (in.size() > out.size() && !isSeparator(in[out.size()])) return false;
  // Ordinal without case is near to how NTFS matches names: each UTF-16
  // unit upper-cased on its own, by no locale's rules.
  const int n = static_cast<int>(out.size());
  return CompareStringOrdinal(wide(in), n, wide(out), n, TRUE) == CSTR_EQUAL;
}

RecordFile::~RecordFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int RecordFile::create(const std::string& path) {
  if (handle_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
  }
  // Readers may look at the record while it grows; nobody else writes it.
  const HANDLE h = CreateFileW(wide(toSystem(path)), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  // Windows has no flush of a directory: the name is a logged change of the
  // file system, which flushing the new file commits with the file's own
  // metadata.
  if (!FlushFileBuffers(h)) {
    const int error = lastError();
    CloseHandle(h);
    return error;
  }
  // INVALID_HANDLE_VALUE is -1 as an integer too, so the two markers agree.
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

int RecordFile::append(std::string_view text) const {
  if (handle_ == -1) return ERROR_INVALID_HANDLE;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  // WriteFile takes a DWORD count and may write less than it was given.
  constexpr std::size_t kMostPerWrite = std::size_t{1} << 30;
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min(text.size(), kMostPerWrite));
    DWORD written = 0;
    if (!WriteFile(h, text.data(), chunk, &written, nullptr)) return lastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    text.remove_prefix(written);
  }
  if (!FlushFileBuffers(h)) return lastError();
  return 0;
}

}  // namespace nmguard
