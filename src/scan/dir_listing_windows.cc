// Windows: one FindFirstFileExW listing per directory gives names,
// attributes and sizes together; only links cost a call of their own.
// Paths are UTF-8 inside the program and UTF-16 towards the system.
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/dir_listing.h"
#include "scan/listing_entries.h"
#include "scan/windows_paths.h"
#include "texts/utf16.h"

namespace nmguard {

// FindFirstFileExW lists by path, and Windows has no open relative to a
// directory that it takes, so a handle is the directory's path as a prefix
// for its names; the long-path form of systemPath lifts the length limit.
struct OpenDirectory {
  std::u16string prefix;
};

void OpenDirectoryCloser::operator()(OpenDirectory* dir) const {
  delete dir;
}

namespace {

class UniqueFind {
 public:
  explicit UniqueFind(HANDLE h) : h_(h) {}
  ~UniqueFind() {
    if (valid()) FindClose(h_);
  }
  UniqueFind(const UniqueFind&) = delete;
  UniqueFind& operator=(const UniqueFind&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Returns the directory path as a prefix that a name or "*" can follow: the
// empty path is the root of the current drive ("\"), a bare drive "D:" its
// root ("D:\", not the drive's current directory), and anything else gets a
// backslash unless it ends in a separator already.
std::u16string directoryPrefix(const std::string& path) {
  std::u16string prefix;
  appendUtf8AsUtf16(prefix, path);
  if (prefix.empty() || prefix.back() != u'\\') {
    if (prefix.empty() || prefix.back() != u'/') prefix += u'\\';
  }
  return prefix;
}

// Opens what `path` leads to, links and junctions followed, for its
// attributes only: no data access, so nothing is read or recalled, and
// shared with every other opener. FILE_FLAG_BACKUP_SEMANTICS lets it open
// directories.
HANDLE openFollowing(const std::u16string& path) {
  return CreateFileW(wide(systemPath(path)), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool queryFollowing(const std::u16string& path, BY_HANDLE_FILE_INFORMATION& info) {
  const UniqueHandle h(openFollowing(path));
  return h.valid() && GetFileInformationByHandle(h.get(), &info) != 0;
}

// Opens the entry at `path` itself, a link not followed, with no access to
// its data: enough to read its reparse data.
HANDLE openUnfollowed(const std::u16string& path) {
  return CreateFileW(wide(systemPath(path)), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::uint16_t readU16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t readU32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Reads the target text of the symbolic link at `path` into `target`, as
// UTF-8. Returns 0; ERROR_NOT_A_REPARSE_POINT when the entry is no symbolic
// link (any more); or the system's error, with `target` empty.
DWORD readSymlinkTarget(const std::u16string& path, std::string& target) {
  target.clear();
  const UniqueHandle h(openUnfollowed(path));
  if (!h.valid()) return GetLastError();
  // The reparse data as FSCTL_GET_REPARSE_POINT gives it: tag (4 bytes),
  // data length (2), reserved (2), then for a symbolic link the byte offsets
  // and lengths of its substitute and print names within the path buffer
  // (2 each), flags (4), and the path buffer. The driver headers' struct for
  // it is not among a program's headers, so the bytes are read one by one.
  constexpr std::size_t kPathBuffer = 20;
  thread_local std::vector<unsigned char> data;  // reused by each listing thread
  data.resize(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                       static_cast<DWORD>(data.size()), &got, nullptr))
    return GetLastError();
  if (got < kPathBuffer) return ERROR_INVALID_DATA;
  if (readU32(data.data()) != static_cast<std::uint32_t>(IO_REPARSE_TAG_SYMLINK))
    return ERROR_NOT_A_REPARSE_POINT;
  // The print name is the target as the system shows it ("..\x",
  // "C:\x"); the substitute name, which the system resolves ("\??\C:\x"),
  // only when a link has no print name.
  std::size_t offset = readU16(data.data() + 12);
  std::size_t length = readU16(data.data() + 14);
  bool substitute = false;
  if (length == 0) {
    offset = readU16(data.data() + 8);
    length = readU16(data.data() + 10);
    substitute = true;
  }
  if (kPathBuffer + offset + length > got || length % 2 != 0) return ERROR_INVALID_DATA;
  std::u16string text(length / 2, u'\0');
  std::memcpy(&text[0], data.data() + kPathBuffer + offset, length);
  if (substitute && text.compare(0, 4, u"\\??\\") == 0) text.erase(0, 4);
  appendUtf16AsUtf8(target, text);
  return 0;
}

std::uint64_t combine(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Kept as the listing's error unless an earlier one is.
void noteError(DirectoryListing& out, DWORD error) {
  if (out.error == 0) out.error = static_cast<int>(error);
}

// A link whose target is gone, or one that goes round in circles, only
// means there is nothing to see.
bool nothingThere(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_CANT_RESOLVE_FILENAME || error == ERROR_CANT_ACCESS_FILE;
}

bool isDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Lists the symbolic link `name16` with its target. Returns false when it
// is no symbolic link after all (replaced since it was listed), for the
// caller to sort it out by what it is now.
bool addSymlink(const std::u16string& prefix, const char16_t* name16, std::string& nameScratch,
                DirectoryListing& out) {
  thread_local std::string target;  // reused by each listing thread
  const DWORD error = readSymlinkTarget(prefix + name16, target);
  if (error == ERROR_NOT_A_REPARSE_POINT) return false;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;  // vanished
  if (error != 0) noteError(out, error);
  nameScratch.clear();
  appendUtf16AsUtf8(nameScratch, name16);
  addListingSymlink(out, nameScratch, target);
  return true;
}

// Sorts out one entry of the listing. Hidden and system entries are left
// out by their own attributes, a link's included, whatever it leads to.
// Symbolic links and junctions are followed with a call of their own; a
// link that leads nowhere fails it and is left out. With symlinksAsLinks a
// symbolic link is listed as one instead, and only junctions are followed.
// Other reparse points (cloud placeholders, deduplicated files) are
// ordinary files and directories whose listing data is right as it is.
void classify(const std::u16string& prefix, const WIN32_FIND_DATAW& found,
              const ListingOptions& options, std::string& nameScratch, DirectoryListing& out) {
  DWORD attributes = found.dwFileAttributes;
  if (!options.hiddenEntries && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
    return;
  const auto* name16 = reinterpret_cast<const char16_t*>(found.cFileName);
  // With FILE_ATTRIBUTE_REPARSE_POINT the listing's dwReserved0 is the tag.
  if (options.symlinksAsLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      found.dwReserved0 == static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK) &&
      addSymlink(prefix, name16, nameScratch, out))
    return;
  std::uint64_t size = combine(found.nFileSizeHigh, found.nFileSizeLow);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(found.dwReserved0)) {
    BY_HANDLE_FILE_INFORMATION target;
    if (!queryFollowing(prefix + name16, target)) {
      const DWORD error = GetLastError();
      if (!nothingThere(error)) noteError(out, error);
      return;
    }
    attributes = target.dwFileAttributes;
    size = combine(target.nFileSizeHigh, target.nFileSizeLow);
  }
  // A lone surrogate comes out as U+FFFD, which code page 850 cannot hold:
  // the name fails every level, as it must, and is written as U+FFFD.
  nameScratch.clear();
  appendUtf16AsUtf8(nameScratch, name16);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    addListingEntry(out, out.subdirectories, nameScratch, 0);
  } else {
    addListingEntry(out, out.files, nameScratch, options.fileSizes ? size : 0);
  }
}

}  // namespace

DirectoryHandle openDirectory(const OpenDirectory* base, std::string_view relative, int& error) {
  // Nothing is opened yet: listDirectory tells when there is no directory.
  error = 0;
  if (base == nullptr)
    return DirectoryHandle(new OpenDirectory{directoryPrefix(std::string(relative))});
  std::u16string prefix = base->prefix;
  appendUtf8AsUtf16(prefix, relative);
  prefix += u'\\';
  return DirectoryHandle(new OpenDirectory{std::move(prefix)});
}

ListingResult listDirectory(OpenDirectory& dir, const ListingOptions& options,
                            const EnterQuery& enter, DirectoryListing& out) {
  out.names.clear();
  out.files.clear();
  out.subdirectories.clear();
  out.linkedFiles.clear();
  out.symlinks.clear();
  out.specials.clear();  // the system has none to list
  out.identity = {};
  out.error = 0;

  const std::u16string& prefix = dir.prefix;
  // The listing has no identity of its own; the directory, opened through
  // any link or junction that leads to it, gives volume and file index.
  BY_HANDLE_FILE_INFORMATION self;
  if (!queryFollowing(prefix, self)) {
    out.error = static_cast<int>(GetLastError());
    return ListingResult::NotOpened;
  }
  if (!(self.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    out.error = ERROR_DIRECTORY;
    return ListingResult::NotOpened;
  }
  out.identity = {self.dwVolumeSerialNumber, combine(self.nFileIndexHigh, self.nFileIndexLow)};
  if (enter && !enter(out.identity)) return ListingResult::NotEntered;

  WIN32_FIND_DATAW found;
  const UniqueFind find(FindFirstFileExW(wide(systemPath(prefix + u"*")), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH));
  if (!find.valid()) {
    // A root directory lists neither "." nor "..", so an empty one has no
    // match at all; anything else means it could not be read.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return ListingResult::Listed;
    out.identity = {};
    out.error = static_cast<int>(error);
    return ListingResult::NotOpened;
  }
  // Each thread that lists reuses its own buffer for the converted names.
  thread_local std::string nameScratch;
  std::size_t sincePause = 0;
  do {
    if (options.pause && ++sincePause == kEntriesPerPause) {
      sincePause = 0;
      options.pause();
    }
    if (isDotOrDotDot(found.cFileName)) continue;
    classify(prefix, found, options, nameScratch, out);
  } while (FindNextFileW(find.get(), &found));
  // Only the last error tells the end from a failure; either ends the
  // listing.
  if (GetLastError() != ERROR_NO_MORE_FILES) noteError(out, GetLastError());
  if (options.sortedFiles) {
    sortListingEntries(out, out.files);
    if (options.pause) options.pause();
  }
  if (options.sortedSubdirectories) sortListingEntries(out, out.subdirectories);
  if (options.sortedFiles && !out.symlinks.empty()) sortListingEntries(out, out.symlinks);
  return ListingResult::Listed;
}

std::string describeListingError(int error) {
  // The system's own wording, in the user's language, as UTF-8 like every
  // other string of the program; without its closing line end.
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  struct LocalFreer {
    void operator()(wchar_t* p) const { LocalFree(p); }
  };
  const std::unique_ptr<wchar_t, LocalFreer> owned(text);
  std::string out;
  if (length != 0 && text != nullptr) {
    std::u16string_view message(reinterpret_cast<const char16_t*>(text), length);
    while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' ||
                                message.back() == u' ' || message.back() == u'.')) {
      message.remove_suffix(1);
    }
    appendUtf16AsUtf8(out, message);
  }
  if (out.empty()) out = "error " + std::to_string(error);
  return out;
}

bool resolvePath(const std::string&, std::string&) {
  // A Windows listing notes no linked files, so nothing asks where a link
  // leads.
  return false;
}

bool readSymlinkTarget(const std::string&, std::string&) {
  // Links are listed with their targets only when not followed.
  return false;
}

bool directoryExists(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  return queryFollowing(directoryPrefix(path), info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::size_t directoryHandleBudget() {
  // A handle holds no system object here: only memory bounds it.
  return std::size_t{1} << 16;
}

std::size_t usableProcessorCount() {
  // The affinity mask, not the machine's count: under "start /affinity" or
  // a job object, threads beyond it would only take turns.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    std::size_t n = 0;
    for (; process != 0; process &= process - 1)
      ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace nmguard
