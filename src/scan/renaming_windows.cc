// Windows: the tree's root opened by its path, every directory below it
// and every entry renamed opened by its one name relative to the open
// directory with NtCreateFile, so that the Win32 path rules (which drop a
// trailing dot or space and read ':' as a stream) never alter a name, and
// with FILE_OPEN_REPARSE_POINT, so that no junction or symbolic link on the
// way is followed. An entry is renamed through the handle that was checked,
// by NtSetInformationFile without replacing. The lock is a named mutex of
// the root's file ID, which the system gives up when its process ends.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/renaming.h"
#include "scan/windows_paths.h"
#include "texts/utf16.h"

// Of ntdll, but not in mingw-w64's winternl.h.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK status,
                                               PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS infoClass,
                                               BOOLEAN singleEntry, PUNICODE_STRING mask,
                                               BOOLEAN restartScan);

namespace nmguard {
namespace {

constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);
constexpr NTSTATUS kStatusNameCollision = static_cast<NTSTATUS>(0xC0000035L);

int lastError() {
  return static_cast<int>(GetLastError());
}

int errorOf(NTSTATUS status) {
  return static_cast<int>(RtlNtStatusToDosError(status));
}

HANDLE handleOf(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

// Of a handle an object holds: -1, INVALID_HANDLE_VALUE, when it holds none.
std::intptr_t valueOf(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() { reset(nullptr); }
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset(HANDLE h) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

// A name of one entry: what may stand between two '/' of a path below the
// tree. A '\' would be a separator to the system and a ':' a stream of the
// entry.
bool isEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::u16string utf16(std::string_view text) {
  std::u16string out;
  appendUtf8AsUtf16(out, text);
  return out;
}

constexpr ACCESS_MASK kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the entry `name` of the open directory `parent` exactly as named:
// the object name goes to the file system as it is, without the Win32
// rules. The entry itself is opened, whatever reparse point it is; an
// empty name opens `parent` again. Returns 0 or the system's error code.
int openRelative(HANDLE parent, const std::u16string& name, ACCESS_MASK access, ULONG options,
                 Handle& out) {
  constexpr std::size_t kMostNameUnits = 0x7FFF;  // a UNICODE_STRING counts bytes in 16 bits
  if (name.size() > kMostNameUnits) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<PWSTR>(wide(name));
  objectName.Length = static_cast<USHORT>(name.size() * sizeof(char16_t));
  objectName.MaximumLength = objectName.Length;
  // Without OBJ_CASE_INSENSITIVE the name is matched exactly where the
  // system lets it (a directory that tells case apart), as the listing
  // gave it.
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, 0, parent, nullptr);
  IO_STATUS_BLOCK status;
  HANDLE h = nullptr;
  const NTSTATUS result =
      NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &status, nullptr, 0, kShareAll, FILE_OPEN,
                   options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(result)) return errorOf(result);
  out.reset(h);
  return 0;
}

// The file system's own words for one entry: its volume and file ID.
struct FileKey {
  std::uint64_t volume = 0;
  std::uint64_t low = 0;  // the file ID's low 64 bits, all of it on NTFS
  std::uint64_t high = 0;
  bool operator==(const FileKey& o) const {
    return volume == o.volume && low == o.low && high == o.high;
  }
};

// FILE_ID_INFO holds the 64-bit volume serial number and the 128-bit file
// IDs of ReFS; systems before Windows 8, and some file systems, give only
// the 32-bit serial number and a 64-bit index.
int fileKeyOf(HANDLE h, FileKey& key, FILETIME* created = nullptr) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return lastError();
  key.volume = info.dwVolumeSerialNumber;
  key.low = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  key.high = 0;
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
    key.volume = id.VolumeSerialNumber;
    std::memcpy(&key.low, id.FileId.Identifier, sizeof key.low);
    std::memcpy(&key.high, id.FileId.Identifier + sizeof key.low, sizeof key.high);
  }
  if (created != nullptr) *created = info.ftCreationTime;
  return 0;
}

// Whether the file ID alone tells an entry from a later one that got the
// same ID: on NTFS it holds a sequence number that changes each time its
// record is used again. On FAT and exFAT it is the position of the
// directory entry, which the next entry there takes; there the creation
// time tells them apart. (Wine calls its Unix file systems NTFS, and its
// creation time, the Unix change time, moves with every change of an
// entry, which would make every directory renamed in another one.)
bool fileIdTellsReuse(HANDLE h) {
  wchar_t fileSystem[MAX_PATH + 1] = L"";
  return GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                       MAX_PATH + 1) &&
         std::wstring_view(fileSystem) == L"NTFS";
}

std::string hex(std::uint64_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value & 0xFU]);
    value >>= 4;
  } while (value != 0);
  return out;
}

// The mark: "v" volume serial number ".h" the file ID's high half, and on
// the file systems that need it ".c" the creation time.
int identityOf(HANDLE h, EntryIdentity& out) {
  FileKey key;
  FILETIME created = {};
  if (const int e = fileKeyOf(h, key, &created)) return e;
  out.index = key.low;
  out.mark = 'v' + hex(key.volume) + ".h" + hex(key.high);
  if (!fileIdTellsReuse(h)) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    out.mark += ".c" + std::to_string(ticks);
  }
  return 0;
}

// Opens the directory `name` of `parent`. A junction, a symbolic link or
// any other reparse point that stands for another place is refused with
// the code Windows gives for a name it cannot resolve: the code apply
// takes for a link on the way, as ELOOP on POSIX. One that is the
// directory itself (a cloud file placeholder, a deduplicated one) is
// entered: nothing is followed in opening it.
int openChildDirectory(HANDLE parent, const std::string& name, Handle& out) {
  if (!isEntryName(name)) return ERROR_INVALID_NAME;
  Handle child;
  if (const int e = openRelative(parent, utf16(name), kDirectoryAccess, FILE_DIRECTORY_FILE, child))
    return e;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(child.get(), FileAttributeTagInfo, &tag, sizeof tag))
    return lastError();
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      IsReparseTagNameSurrogate(tag.ReparseTag))
    return ERROR_CANT_RESOLVE_FILENAME;
  out.reset(child.release());
  return 0;
}

// The root directory's handle of each lock this process holds, with its
// mutex: a mutex is owned by a thread, which may take it again, so a second
// RenameTree of the same directory in this process is refused here.
struct HeldLock {
  std::intptr_t root;
  Handle mutex;
  std::u16string name;
};

struct HeldLocks {
  std::mutex guard;
  std::vector<HeldLock> held;
};

HeldLocks& heldLocks() {
  // Never destroyed: a tree may still go after the static objects.
  static HeldLocks* const locks = new HeldLocks;
  return *locks;
}

void closeDirectory(std::intptr_t handle) {
  if (handle == -1) return;
  {
    HeldLocks& locks = heldLocks();
    const std::lock_guard<std::mutex> hold(locks.guard);
    const auto it = std::find_if(locks.held.begin(), locks.held.end(),
                                 [&](const HeldLock& l) { return l.root == handle; });
    if (it != locks.held.end()) {
      ReleaseMutex(it->mutex.get());
      locks.held.erase(it);
    }
  }
  CloseHandle(handleOf(handle));
}

// The name of the mutex that locks the directory `key`, in the namespace
// `space`: the global one, which every session sees, where it may be made.
std::u16string lockName(const FileKey& key, const char16_t* space) {
  std::string id =
      "nmguard-check-tree-" + hex(key.volume) + '-' + hex(key.high) + '-' + hex(key.low);
  std::u16string name = space;
  for (const char c : id)
    name.push_back(static_cast<char16_t>(c));
  return name;
}

// Returns `path` in the \\?\ form, which the system takes as it is.
std::u16string verbatim(const std::u16string& full) {
  if (full.compare(0, 4, u"\\\\?\\") == 0 || full.compare(0, 4, u"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, u"\\\\") == 0) return u"\\\\?\\UNC\\" + full.substr(2);
  return u"\\\\?\\" + full;
}

// The path of the open directory `h` as the system knows it, links
// resolved; where the file system cannot say, the full path of `path`.
int finalPath(HANDLE h, const std::u16string& path, std::u16string& out) {
  DWORD size = MAX_PATH;
  for (int attempt = 0; attempt < 4; ++attempt) {
    out.assign(size, u'\0');
    const DWORD length = GetFinalPathNameByHandleW(h, reinterpret_cast<wchar_t*>(&out[0]), size,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) break;
    if (length < size) {
      out.resize(length);
      return 0;
    }
    size = length + 1;
  }
  const DWORD needed = GetFullPathNameW(wide(path), 0, nullptr, nullptr);
  if (needed == 0) return lastError();
  out.assign(needed, u'\0');
  const DWORD length =
      GetFullPathNameW(wide(path), needed, reinterpret_cast<wchar_t*>(&out[0]), nullptr);
  if (length == 0 || length >= needed) return length == 0 ? lastError() : ERROR_BAD_PATHNAME;
  out.resize(length);
  out = verbatim(out);
  return 0;
}

// Returns 0 when the volume of the open file `h` has `bytes` free, else
// ERROR_DISK_FULL or the system's error code.
int hasRoomFor(HANDLE h, std::uint64_t bytes) {
  FILE_FS_SIZE_INFORMATION size;
  IO_STATUS_BLOCK status;
  const NTSTATUS result =
      NtQueryVolumeInformationFile(h, &status, &size, sizeof size, FileFsSizeInformation);
  if (!NT_SUCCESS(result)) return errorOf(result);
  const auto unit = static_cast<std::uint64_t>(size.SectorsPerAllocationUnit) * size.BytesPerSector;
  const auto units = static_cast<std::uint64_t>(size.AvailableAllocationUnits.QuadPart);
  if (unit != 0 && units < (bytes + unit - 1) / unit) return ERROR_DISK_FULL;
  return 0;
}

// Returns the path of a directory as the listing reads it, with a separator
// at its end: so the empty path is the current drive's root, "D:" that
// drive's root rather than its current directory, and a last name that
// ends in a space keeps it.
std::u16string directoryPath(const std::string& path) {
  std::u16string out = utf16(path);
  if (out.empty() || (out.back() != u'\\' && out.back() != u'/')) out += u'\\';
  return out;
}

// Opens the entry at `path` as the system resolves it, links followed.
int openPath(const std::u16string& path, ACCESS_MASK access, Handle& out) {
  out.reset(CreateFileW(wide(path), access, kShareAll, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return out.valid() ? 0 : lastError();
}

}  // namespace

bool isNotThereError(int error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_DIRECTORY;  // an entry that is no directory where one was
}

bool isLinkOnTheWayError(int error) {
  return error == ERROR_CANT_RESOLVE_FILENAME;
}

TreeDirectory::~TreeDirectory() {
  closeDirectory(handle_);
}

TreeDirectory::TreeDirectory(TreeDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), identity_(std::move(other.identity_)) {}

TreeDirectory& TreeDirectory::operator=(TreeDirectory&& other) noexcept {
  if (this != &other) {
    closeDirectory(handle_);
    handle_ = std::exchange(other.handle_, -1);
    identity_ = std::move(other.identity_);
  }
  return *this;
}

int TreeDirectory::identify(std::string_view name, EntryIdentity& out) const {
  if (!isEntryName(name)) return ERROR_INVALID_NAME;
  // Attributes only, which no other opener's sharing refuses.
  Handle entry;
  if (const int e = openRelative(handleOf(handle_), utf16(name), FILE_READ_ATTRIBUTES, 0, entry))
    return e;
  return identityOf(entry.get(), out);
}

RenameOutcome TreeDirectory::rename(std::string_view from, std::string_view to,
                                    const EntryIdentity& expected) const {
  RenameOutcome o;
  if (!isEntryName(from) || !isEntryName(to)) {
    o.error = ERROR_INVALID_NAME;
    return o;
  }
  const HANDLE dir = handleOf(handle_);
  Handle entry;
  if (const int e = openRelative(dir, utf16(from), DELETE | FILE_READ_ATTRIBUTES, 0, entry)) {
    o.result = e == ERROR_FILE_NOT_FOUND ? RenameResult::Changed : RenameResult::Failed;
    o.error = e;
    return o;
  }
  // Checked on the handle that is renamed: whatever is put at the old name
  // meanwhile, the entry renamed is this one.
  EntryIdentity now;
  if (const int e = identityOf(entry.get(), now)) {
    o.error = e;
    return o;
  }
  if (!sameEntry(expected, now)) {
    o.result = RenameResult::Changed;
    return o;
  }
  // The new name relative to the same directory, as it is; without
  // ReplaceIfExists the file system refuses an entry there in the same step.
  const std::u16string name = utf16(to);
  const std::size_t nameBytes = name.size() * sizeof(char16_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes +
                                    sizeof(char16_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = dir;
  info->FileNameLength = static_cast<ULONG>(nameBytes);
  std::memcpy(info->FileName, name.data(), nameBytes);
  IO_STATUS_BLOCK status;
  const NTSTATUS result = NtSetInformationFile(
      entry.get(), &status, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
  if (result == kStatusNameCollision) {
    o.result = RenameResult::TargetExists;
    return o;
  }
  if (!NT_SUCCESS(result)) {
    o.error = errorOf(result);
    return o;
  }
  o.result = RenameResult::Renamed;
  // On FAT and exFAT a longer name may move the entry, and its ID with it.
  // The rename is done all the same: without an identity an undo finds it
  // by the one it had.
  if (identityOf(entry.get(), o.after) != 0) o.after = EntryIdentity();
  return o;
}

int TreeDirectory::listNames(std::vector<std::string>& out) const {
  out.clear();
  // The names as the file system holds them, hidden and system entries
  // alike; each read is of the whole directory again from its start.
  std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));  // 8-byte aligned entries
  const ULONG bytes = static_cast<ULONG>(buffer.size() * sizeof(LONGLONG));
  BOOLEAN restart = TRUE;
  for (;;) {
    IO_STATUS_BLOCK status;
    const NTSTATUS result =
        NtQueryDirectoryFile(handleOf(handle_), nullptr, nullptr, nullptr, &status, buffer.data(),
                             bytes, FileDirectoryInformation, FALSE, nullptr, restart);
    // No entry at all (a volume's root has no "." either) is said by the
    // first read alone.
    if (result == kStatusNoMoreFiles || (restart && result == kStatusNoSuchFile)) return 0;
    restart = FALSE;
    if (!NT_SUCCESS(result)) return errorOf(result);
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(at);
      const std::u16string_view name(reinterpret_cast<const char16_t*>(entry->FileName),
                                     entry->FileNameLength / sizeof(char16_t));
      if (name != u"." && name != u"..") {
        std::string name8;
        appendUtf16AsUtf8(name8, name);
        out.push_back(std::move(name8));
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

int RenameTree::open(const std::string& path) {
  root_ = TreeDirectory();
  // The user's path: the system's rules apply to it as to any path given,
  // and it is the directory the check listed.
  Handle root;
  if (const int e = openPath(systemPath(directoryPath(path)), kDirectoryAccess, root)) return e;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(root.get(), FileBasicInfo, &basic, sizeof basic))
    return lastError();
  if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
  if (const int e = identityOf(root.get(), root_.identity_)) return e;
  root_.handle_ = valueOf(root.release());
  return 0;
}

int RenameTree::lock() {
  if (root_.handle_ == -1) return ERROR_INVALID_HANDLE;
  FileKey key;
  if (const int e = fileKeyOf(handleOf(root_.handle_), key)) return e;
  const std::u16string name = lockName(key, u"Global\\");
  HeldLocks& locks = heldLocks();
  const std::lock_guard<std::mutex> hold(locks.guard);
  for (const HeldLock& l : locks.held) {
    if (l.name == name) return l.root == root_.handle_ ? 0 : kTreeBusy;
  }
  Handle mutex(CreateMutexW(nullptr, FALSE, wide(name)));
  if (!mutex.valid()) {
    // A mutex of another user's run, which this one may not open: held.
    if (GetLastError() == ERROR_ACCESS_DENIED) return kTreeBusy;
    // No global namespace to this process: its session's, which holds the
    // runs of this user at least.
    mutex.reset(CreateMutexW(nullptr, FALSE, wide(lockName(key, u"Local\\"))));
    if (!mutex.valid()) return lastError();
  }
  switch (WaitForSingleObject(mutex.get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without giving it up
      break;
    case WAIT_TIMEOUT:
      return kTreeBusy;
    default:
      return lastError();
  }
  locks.held.push_back(HeldLock{root_.handle_, std::move(mutex), name});
  return 0;
}

int RenameTree::openDirectory(const std::string& relative, TreeDirectory& out) const {
  out = TreeDirectory();
  Handle at;
  if (const int e =
          openRelative(handleOf(root_.handle_), u"", kDirectoryAccess, FILE_DIRECTORY_FILE, at))
    return e;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    Handle next;
    if (const int e = openChildDirectory(at.get(), relative.substr(start, end - start), next))
      return e;
    at.reset(next.release());
    start = end + 1;
  }
  if (const int e = identityOf(at.get(), out.identity_)) return e;
  out.handle_ = valueOf(at.release());
  return 0;
}

int RenameTree::holdsDirectory(const std::string& path, bool& inside) const {
  inside = false;
  FileKey root;
  if (const int e = fileKeyOf(handleOf(root_.handle_), root)) return e;
  const std::u16string given = systemPath(directoryPath(path));
  Handle at;
  if (const int e = openPath(given, FILE_READ_ATTRIBUTES, at)) return e;
  // Up the directory's path as the system resolves it, each directory on
  // the way compared by its file ID with the root: a junction to the tree,
  // a second drive letter or a share of it shows the root's ID on the way.
  std::u16string up;
  if (const int e = finalPath(at.get(), given, up)) return e;
  for (;;) {
    FileKey here;
    if (at.valid() && fileKeyOf(at.get(), here) == 0 && here == root) {
      inside = true;
      return 0;
    }
    const std::size_t cut = up.find_last_of(u'\\');
    // Not above "\\?\" nor above a drive's root ("\\?\C:\").
    if (cut == std::u16string::npos || cut <= 3 || cut + 1 == up.size()) return 0;
    up.resize(cut);
    if (up.back() == u':') up += u'\\';
    // One that cannot be opened (no right to it) is passed over.
    if (openPath(up, FILE_READ_ATTRIBUTES, at) != 0) at.reset(nullptr);
  }
}

int absolutePath(const std::string& path, std::string& out) {
  out.clear();
  // As a directory, the way RenameTree::open takes it again for an undo.
  const std::u16string path16 = directoryPath(path);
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
      // No separator at the end, but where it is all of a drive's root.
      if (full.size() > 1 && full.back() == u'\\' && full[full.size() - 2] != u':') full.pop_back();
      appendUtf16AsUtf8(out, full);
      return 0;
    }
    needed = length;
  }
  return ERROR_INSUFFICIENT_BUFFER;
}

RecordFile::~RecordFile() {
  if (handle_ != -1) CloseHandle(handleOf(handle_));
}

int RecordFile::create(const std::string& path) {
  if (handle_ != -1) CloseHandle(handleOf(handle_));
  handle_ = -1;
  written_ = 0;
  // Readers may look at the record while it grows; nobody else writes,
  // renames or removes it while it is open.
  Handle h(CreateFileW(wide(systemPath(utf16(path))), GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE,
                       FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return lastError();
  // Windows has no flush of a directory: the name is a logged change of the
  // file system, which flushing the new file commits with the file's own
  // metadata.
  if (!FlushFileBuffers(h.get())) return lastError();
  handle_ = valueOf(h.release());
  return 0;
}

int RecordFile::reserve(std::uint64_t bytes) {
  const HANDLE h = handleOf(handle_);
  if (bytes > static_cast<std::uint64_t>(INT64_MAX)) return ERROR_FILE_TOO_LARGE;
  // The clusters first, so that a full disk refuses here; the end of file
  // then, below which the system reads what was never written as zeros.
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes);
  if (!SetFileInformationByHandle(h, FileAllocationInfo, &allocation, sizeof allocation)) {
    const DWORD e = GetLastError();
    if (e != ERROR_INVALID_PARAMETER && e != ERROR_INVALID_FUNCTION && e != ERROR_NOT_SUPPORTED &&
        e != ERROR_CALL_NOT_IMPLEMENTED)
      return static_cast<int>(e);
    // No allocation call here (Wine has none): zero bytes written take the
    // room just as well, once the volume is known to have it, so that a
    // reservation it cannot hold fails up front instead of filling it.
    if (const int room = hasRoomFor(h, bytes)) return room;
    static const char kZeros[65536] = {};
    for (std::uint64_t at = 0; at < bytes;) {
      const DWORD n = static_cast<DWORD>(std::min<std::uint64_t>(sizeof kZeros, bytes - at));
      OVERLAPPED where = {};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD written = 0;
      if (!WriteFile(h, kZeros, n, &written, &where)) return lastError();
      if (written == 0) return ERROR_WRITE_FAULT;
      at += written;
    }
  }
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return lastError();
  return FlushFileBuffers(h) ? 0 : lastError();
}

int RecordFile::append(std::string_view text) {
  const HANDLE h = handleOf(handle_);
  // WriteFile takes a DWORD count and may write less than it was given.
  constexpr std::size_t kMostPerWrite = std::size_t{1} << 30;
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min(text.size(), kMostPerWrite));
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(written_);
    where.OffsetHigh = static_cast<DWORD>(written_ >> 32);
    DWORD written = 0;
    if (!WriteFile(h, text.data(), chunk, &written, &where)) return lastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    written_ += written;
    text.remove_prefix(written);
  }
  return FlushFileBuffers(h) ? 0 : lastError();
}

int RecordFile::trim() {
  const HANDLE h = handleOf(handle_);
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(written_);
  if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return lastError();
  return FlushFileBuffers(h) ? 0 : lastError();
}

bool RecordFile::stillNamed() const {
  // Opened without FILE_SHARE_DELETE, the file can be neither removed nor
  // renamed while it is open; asked all the same, as on POSIX.
  FILE_STANDARD_INFO info;
  return GetFileInformationByHandleEx(handleOf(handle_), FileStandardInfo, &info, sizeof info) &&
         !info.DeletePending && info.NumberOfLinks > 0;
}

void RecordFile::discard(const std::string& path) {
  bool removed = false;
  if (handle_ != -1) {
    // Through the handle: this file, whatever is at its path by now.
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(handleOf(handle_), FileDispositionInfo, &disposition,
                                         sizeof disposition) != 0;
    CloseHandle(handleOf(handle_));
    handle_ = -1;
  }
  if (!removed) DeleteFileW(wide(systemPath(utf16(path))));
}

}  // namespace nmguard
