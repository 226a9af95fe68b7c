// Tests of the Windows renaming layer against the system: under Wine in
// the cross build, on Windows as they are. Fixtures are made with paths in
// the \\?\ form, which the system takes as they are, so that names the
// Win32 rules would alter (a trailing dot or space) can be made and looked
// at.
//
// Run as "--hold-lock=DIR --ready=EVENT" the program is the other process
// of the lock test instead: it locks DIR, sets EVENT and waits to be ended.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "scan/renaming.h"
#include "texts/utf16.h"

namespace nmguard {
namespace {

std::string utf8(const std::wstring& text) {
  std::string out;
  appendUtf16AsUtf8(out, std::u16string(text.begin(), text.end()));
  return out;
}

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() {
    if (valid()) CloseHandle(h_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Reads the whole file at `path` beside the handle that writes it.
std::string readBeside(const std::wstring& path) {
  const OwnedHandle h(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return "<none>";
  std::string out;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
    out.append(buffer, n);
  return out;
}

// A directory of its own in the temporary directory, removed with all it
// holds (junctions as links, never what they lead to).
class Scratch {
 public:
  Scratch() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, n);
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      root_ = base + L"\\nmguard-renaming-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(GetTickCount() + attempt);
      if (CreateDirectoryW(verbatim(root_).c_str(), nullptr)) return;
    }
    ADD_FAILURE() << "no scratch directory in " << utf8(base);
  }
  ~Scratch() { removeAll(verbatim(root_)); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // The plain path of `relative` ('\'-joined), as a user gives it.
  std::wstring path(const std::wstring& relative = L"") const {
    return relative.empty() ? root_ : root_ + L"\\" + relative;
  }
  std::string path8(const std::wstring& relative = L"") const { return utf8(path(relative)); }
  // The same path as the system takes it unaltered.
  std::wstring exact(const std::wstring& relative) const { return verbatim(path(relative)); }

  void dir(const std::wstring& relative) const {
    ASSERT_TRUE(CreateDirectoryW(exact(relative).c_str(), nullptr))
        << utf8(relative) << ": error " << GetLastError();
  }
  void file(const std::wstring& relative, const std::string& content) const {
    const OwnedHandle h(CreateFileW(exact(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(h.valid()) << utf8(relative) << ": error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  }
  // The content of the file, or "<none>" when there is no file of that
  // exact name.
  std::string read(const std::wstring& relative) const { return readBeside(exact(relative)); }
  bool exists(const std::wstring& relative) const {
    return GetFileAttributesW(exact(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  static std::wstring verbatim(const std::wstring& full) { return L"\\\\?\\" + full; }

 private:
  static void removeAll(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring at = dir + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
          DeleteFileW(at.c_str());
        } else {
          if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) removeAll(at);
          RemoveDirectoryW(at.c_str());
        }
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
  }

  std::wstring root_;
};

// Makes the directory `link` a junction to the directory `target`; returns
// the error code of the system that makes none (Wine 8: ERROR_NOT_SUPPORTED).
DWORD makeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return GetLastError();
  const OwnedHandle h(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!h.valid()) return GetLastError();
  const std::wstring substitute = L"\\??\\" + target;
  // REPARSE_DATA_BUFFER of a mount point: tag, length, a reserved word,
  // then the substitute name's and the print name's offsets and lengths,
  // then the names, each closed by a NUL.
  std::vector<unsigned char> data(8 + 8 + (substitute.size() + 2) * sizeof(wchar_t));
  const auto put16 = [&](std::size_t at, std::size_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(&data[at], &v, sizeof v);
  };
  const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&data[0], &tag, sizeof tag);
  put16(4, data.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, 0);
  std::memcpy(&data[16], substitute.c_str(), substitute.size() * sizeof(wchar_t));
  DWORD returned = 0;
  if (!DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, data.data(),
                       static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr))
    return GetLastError();
  return 0;
}

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

EntryIdentity identityOf(const TreeDirectory& dir, const std::string& name) {
  EntryIdentity id;
  EXPECT_EQ(dir.identify(name, id), 0) << name;
  return id;
}

// Names that Win32 paths alter reach the system as they are: each odd name
// and its plain twin are two entries, and the one renamed is the odd one.
TEST(WindowsRenaming, NamesThatWin32PathsAlterAreRenamedAsTheyAre) {
  const struct {
    const wchar_t* odd;
    const wchar_t* plain;
    const wchar_t* mended;
  } cases[] = {
      {L"report.", L"report", L"report_"},
      {L"notes ", L"notes", L"notes_"},
      {L"both. .", L"both", L"both_"},
  };
  Scratch s;
  for (const auto& c : cases) {
    s.file(c.odd, "odd " + utf8(c.odd));
    s.file(c.plain, "plain " + utf8(c.plain));
  }
  RenameTree tree;
  ASSERT_EQ(tree.open(s.path8()), 0);
  TreeDirectory dir;
  ASSERT_EQ(tree.openDirectory("", dir), 0);
  std::vector<std::string> names;
  ASSERT_EQ(dir.listNames(names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"both", "both. .", "notes", "notes ", "report", "report."}));
  for (const auto& c : cases) {
    const std::string odd = utf8(c.odd);
    const std::string plain = utf8(c.plain);
    const std::string mended = utf8(c.mended);
    SCOPED_TRACE(odd);
    const EntryIdentity oddId = identityOf(dir, odd);
    EXPECT_FALSE(sameEntry(oddId, identityOf(dir, plain)));
    // Onto the plain twin: refused, both as they were.
    RenameOutcome o = dir.rename(odd, plain, oddId);
    EXPECT_EQ(o.result, RenameResult::TargetExists);
    EXPECT_EQ(s.read(c.odd), "odd " + odd);
    EXPECT_EQ(s.read(c.plain), "plain " + plain);
    o = dir.rename(odd, mended, oddId);
    ASSERT_EQ(o.result, RenameResult::Renamed) << o.error;
    EXPECT_TRUE(sameEntry(oddId, o.after));
    EXPECT_TRUE(sameEntry(o.after, identityOf(dir, mended)));
    EXPECT_EQ(s.read(c.mended), "odd " + odd);
    EXPECT_EQ(s.read(c.plain), "plain " + plain);
    EXPECT_FALSE(s.exists(c.odd));
    // And back, as an undo does.
    o = dir.rename(mended, odd, o.after);
    ASSERT_EQ(o.result, RenameResult::Renamed) << o.error;
    EXPECT_EQ(s.read(c.odd), "odd " + odd);
    EXPECT_EQ(s.read(c.plain), "plain " + plain);
  }
}

// The entry renamed is the one of the identity given, and a name is one
// name: never a path, never a stream of an entry.
TEST(WindowsRenaming, OnlyTheEntryGivenIsRenamedAndOnlyByItsName) {
  Scratch s;
  s.file(L"a", "a");
  s.file(L"b", "b");
  s.dir(L"d");
  RenameTree tree;
  ASSERT_EQ(tree.open(s.path8()), 0);
  TreeDirectory dir;
  ASSERT_EQ(tree.openDirectory("", dir), 0);
  const EntryIdentity a = identityOf(dir, "a");
  const EntryIdentity b = identityOf(dir, "b");
  RenameOutcome o = dir.rename("a", "c", b);
  EXPECT_EQ(o.result, RenameResult::Changed);
  o = dir.rename("gone", "c", a);
  EXPECT_EQ(o.result, RenameResult::Changed);
  EXPECT_EQ(s.read(L"a"), "a");
  EXPECT_FALSE(s.exists(L"c"));
  const std::string invalid[] = {"",     ".",   "..",       "d/a",
                                 "d\\a", "a:s", "a::$DATA", std::string("a\0b", 3)};
  for (const std::string& name : invalid) {
    SCOPED_TRACE(name);
    o = dir.rename("a", name, a);
    EXPECT_EQ(o.result, RenameResult::Failed);
    EXPECT_EQ(o.error, ERROR_INVALID_NAME);
    o = dir.rename(name, "c", a);
    EXPECT_EQ(o.result, RenameResult::Failed);
    EXPECT_EQ(o.error, ERROR_INVALID_NAME);
    EntryIdentity id;
    EXPECT_EQ(dir.identify(name, id), ERROR_INVALID_NAME);
  }
  EXPECT_EQ(s.read(L"a"), "a");
  EXPECT_EQ(s.read(L"d\\a"), "<none>");
  // A directory is renamed like a file.
  o = dir.rename("d", "e", identityOf(dir, "d"));
  EXPECT_EQ(o.result, RenameResult::Renamed);
  EXPECT_TRUE(s.exists(L"e"));
}

// Below the root, each directory is opened by its one name: a trailing dot
// is its own directory, and one that is gone or no directory says so.
TEST(WindowsRenaming, DirectoriesAreOpenedOneNameAtATime) {
  Scratch s;
  s.dir(L"d1");
  s.dir(L"d1\\d2");
  s.dir(L"d1\\d2.");
  s.file(L"d1\\d2.\\in-dot", "");
  s.file(L"f", "");
  RenameTree tree;
  ASSERT_EQ(tree.open(s.path8()), 0);
  TreeDirectory root;
  ASSERT_EQ(tree.openDirectory("", root), 0);
  EXPECT_TRUE(sameEntry(tree.identity(), root.identity()));
  TreeDirectory d1;
  ASSERT_EQ(tree.openDirectory("d1", d1), 0);
  EXPECT_TRUE(sameEntry(identityOf(root, "d1"), d1.identity()));
  TreeDirectory d2;
  TreeDirectory d2dot;
  ASSERT_EQ(tree.openDirectory("d1/d2", d2), 0);
  ASSERT_EQ(tree.openDirectory("d1/d2.", d2dot), 0);
  EXPECT_TRUE(sameEntry(identityOf(d1, "d2"), d2.identity()));
  EXPECT_TRUE(sameEntry(identityOf(d1, "d2."), d2dot.identity()));
  EXPECT_FALSE(sameEntry(d2.identity(), d2dot.identity()));
  std::vector<std::string> names;
  ASSERT_EQ(d2dot.listNames(names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"in-dot"});
  ASSERT_EQ(d2.listNames(names), 0);
  EXPECT_EQ(names, std::vector<std::string>{});

  const struct {
    const char* relative;
    bool notThere;
  } refused[] = {
      {"gone", true},     {"d1/gone", true}, {"f", true},
      {"f/x", true},      {"d1//d2", false}, {"d1/../d1", false},
      {"d1/./d2", false}, {"d1\\d2", false}, {"d1/d2:s", false},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.relative);
    TreeDirectory out;
    const int e = tree.openDirectory(c.relative, out);
    EXPECT_NE(e, 0);
    EXPECT_EQ(isNotThereError(e), c.notThere) << e;
    EXPECT_FALSE(isLinkOnTheWayError(e)) << e;
  }
}

// The root is the directory the check lists, whose path ends in a
// separator: a last name ending in a space keeps it, and so does the
// absolute path an undo opens the tree by.
TEST(WindowsRenaming, TheRootIsTheDirectoryTheListingReads) {
  Scratch s;
  s.dir(L"dir");
  s.dir(L"dir ");
  RenameTree outer;
  ASSERT_EQ(outer.open(s.path8()), 0);
  TreeDirectory parent;
  ASSERT_EQ(outer.openDirectory("", parent), 0);
  std::string absolute;
  ASSERT_EQ(absolutePath(s.path8(L"dir "), absolute), 0);
  EXPECT_EQ(absolute, s.path8(L"dir "));
  for (const std::string& path : {s.path8(L"dir "), s.path8(L"dir \\"), absolute}) {
    SCOPED_TRACE(path);
    RenameTree tree;
    ASSERT_EQ(tree.open(path), 0);
    EXPECT_TRUE(sameEntry(identityOf(parent, "dir "), tree.identity()));
    EXPECT_FALSE(sameEntry(identityOf(parent, "dir"), tree.identity()));
  }
  ASSERT_EQ(absolutePath(s.path8(L"dir\\"), absolute), 0);
  EXPECT_EQ(absolute, s.path8(L"dir"));
}

// A junction below the root is never gone through; renaming it renames the
// junction, not what it leads to.
TEST(WindowsRenaming, AJunctionOnTheWayIsNotFollowed) {
  Scratch s;
  s.dir(L"outside");
  s.file(L"outside\\x", "outside");
  s.dir(L"tree");
  const DWORD made = makeJunction(s.exact(L"tree\\j"), s.path(L"outside"));
  if (made == ERROR_NOT_SUPPORTED || made == ERROR_INVALID_FUNCTION)
    GTEST_SKIP() << "this system makes no junctions (Wine 8 takes no FSCTL_SET_REPARSE_POINT): "
                    "error "
                 << made;
  ASSERT_EQ(made, 0U);
  RenameTree tree;
  ASSERT_EQ(tree.open(s.path8(L"tree")), 0);
  for (const char* relative : {"j", "j/x"}) {
    TreeDirectory out;
    const int e = tree.openDirectory(relative, out);
    EXPECT_TRUE(isLinkOnTheWayError(e)) << relative << ": " << e;
  }
  TreeDirectory root;
  ASSERT_EQ(tree.openDirectory("", root), 0);
  RenameTree outside;
  ASSERT_EQ(outside.open(s.path8(L"outside")), 0);
  const EntryIdentity junction = identityOf(root, "j");
  EXPECT_FALSE(sameEntry(junction, outside.identity()));
  const RenameOutcome o = root.rename("j", "k", junction);
  EXPECT_EQ(o.result, RenameResult::Renamed) << o.error;
  EXPECT_EQ(s.read(L"outside\\x"), "outside");
  EXPECT_TRUE(s.exists(L"tree\\k"));
  // The root's own path is the user's: a junction there is followed.
  RenameTree through;
  ASSERT_EQ(through.open(s.path8(L"tree\\k")), 0);
  EXPECT_TRUE(sameEntry(outside.identity(), through.identity()));
}

// Whether a directory lies in the tree is told by what the system says it
// is, not by how its path is spelt.
TEST(WindowsRenaming, HoldsDirectorySeesThroughTheFormsOfAPath) {
  Scratch s;
  s.dir(L"tree");
  s.dir(L"tree\\sub");
  s.dir(L"tree2");
  RenameTree tree;
  ASSERT_EQ(tree.open(s.path8(L"tree")), 0);
  std::wstring upper = s.path(L"TREE\\SUB");
  struct Case {
    std::wstring path;
    bool inside;
  };
  std::vector<Case> cases = {
      {s.path(L"tree"), true},
      {s.path(L"tree\\sub"), true},
      {s.path(L"tree\\sub\\"), true},
      {s.path(L"tree\\sub\\..\\sub"), true},
      {upper, true},
      {s.path(L"tree2"), false},
      {s.path(), false},
      {Scratch::verbatim(s.path(L"tree\\sub")), true},
  };
  if (makeJunction(s.exact(L"to-tree"), s.path(L"tree\\sub")) == 0)
    cases.push_back({s.path(L"to-tree"), true});
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.path));
    bool inside = !c.inside;
    EXPECT_EQ(tree.holdsDirectory(utf8(c.path), inside), 0);
    EXPECT_EQ(inside, c.inside);
  }
  bool inside = true;
  EXPECT_EQ(tree.holdsDirectory(s.path8(L"gone"), inside), ERROR_FILE_NOT_FOUND);
}

const wchar_t kHoldLock[] = L"--hold-lock=";
const wchar_t kReady[] = L"--ready=";

// One run at a time per tree: a second RenameTree of the directory is
// refused in this process and in another, until the holder goes or its
// process ends.
TEST(WindowsRenaming, OneRunAtATimePerTree) {
  Scratch s;
  s.dir(L"tree");
  s.dir(L"other");
  {
    RenameTree second;
    ASSERT_EQ(second.open(s.path8(L"tree")), 0);
    {
      RenameTree first;
      ASSERT_EQ(first.open(s.path8(L"tree")), 0);
      ASSERT_EQ(first.lock(), 0);
      EXPECT_EQ(first.lock(), 0) << "its own lock again";
      EXPECT_EQ(second.lock(), RenameTree::kTreeBusy);
      RenameTree spelt;
      ASSERT_EQ(spelt.open(s.path8(L"TREE\\")), 0);
      EXPECT_EQ(spelt.lock(), RenameTree::kTreeBusy);
      RenameTree other;
      ASSERT_EQ(other.open(s.path8(L"other")), 0);
      EXPECT_EQ(other.lock(), 0);
    }
    EXPECT_EQ(second.lock(), 0) << "the holder is gone";
  }

  // Held by another process, then given up as that process is ended.
  RenameTree third;
  ASSERT_EQ(third.open(s.path8(L"tree")), 0);
  const std::wstring event =
      L"Local\\nmguard-renaming-test-" + std::to_wstring(GetCurrentProcessId());
  const OwnedHandle ready(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
  ASSERT_TRUE(ready.valid());
  wchar_t self[MAX_PATH + 1];
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH + 1), 0U);
  std::wstring command =
      L"\"" + std::wstring(self) + L"\" \"" + kHoldLock + s.path(L"tree") + L"\" " + kReady + event;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &child));
  const OwnedHandle process(child.hProcess);
  const OwnedHandle thread(child.hThread);
  const HANDLE waits[] = {ready.get(), process.get()};
  ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 60000), WAIT_OBJECT_0)
      << "the other process did not take the lock";
  EXPECT_EQ(third.lock(), RenameTree::kTreeBusy);
  TerminateProcess(process.get(), 9);
  ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
  EXPECT_EQ(third.lock(), 0);
}

// The other process of OneRunAtATimePerTree. Returns its exit status.
int holdLock(const std::wstring& dir, const std::wstring& event) {
  RenameTree tree;
  if (tree.open(utf8(dir)) != 0 || tree.lock() != 0) return 3;
  const OwnedHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str()));
  if (!ready.valid() || !SetEvent(ready.get())) return 4;
  Sleep(120000);  // ended long before
  return 5;
}

TEST(WindowsRenaming, IdentitiesAreMarksOfTheFileSystemThatTheJournalHolds) {
  Scratch s;
  s.file(L"a", "");
  s.file(L"b", "");
  RenameTree tree;
  ASSERT_EQ(tree.open(s.path8()), 0);
  TreeDirectory dir;
  ASSERT_EQ(tree.openDirectory("", dir), 0);
  const EntryIdentity a = identityOf(dir, "a");
  const EntryIdentity b = identityOf(dir, "b");
  EXPECT_FALSE(sameEntry(a, b));
  EXPECT_TRUE(sameEntry(a, identityOf(dir, "a")));
  for (const EntryIdentity& id : {a, b, tree.identity()}) {
    EXPECT_FALSE(id.mark.empty());
    for (const char c : id.mark)
      EXPECT_TRUE(c > ' ' && c <= '~' && c != '%') << id.mark;
    EntryIdentity back;
    ASSERT_TRUE(readIdentityText(identityText(id), back)) << identityText(id);
    EXPECT_EQ(back.index, id.index);
    EXPECT_EQ(back.mark, id.mark);
  }
  // A later entry of the same name is another one. Not under Wine, whose
  // file ID is the Unix inode number, which the next file may take.
  if (underWine()) return;
  ASSERT_TRUE(DeleteFileW(s.exact(L"a").c_str()));
  s.file(L"a", "");
  EXPECT_FALSE(sameEntry(a, identityOf(dir, "a")));
}

TEST(WindowsRecordFile, ReservedRoomReadsAsZerosUntilWrittenAndIsCutAtTheEnd) {
  Scratch s;
  const std::string path = s.path8(L"journal");
  RecordFile record;
  ASSERT_EQ(record.create(path), 0);
  RecordFile again;
  EXPECT_EQ(again.create(path), ERROR_FILE_EXISTS) << "a file is never replaced";
  ASSERT_EQ(record.reserve(100), 0);
  EXPECT_EQ(readBeside(s.path(L"journal")), std::string(100, '\0'));
  ASSERT_EQ(record.append("abc"), 0);
  ASSERT_EQ(record.append("de"), 0);
  EXPECT_EQ(readBeside(s.path(L"journal")), "abcde" + std::string(95, '\0'));
  // Nobody removes or renames it while it is written.
  EXPECT_FALSE(DeleteFileW(s.path(L"journal").c_str()));
  EXPECT_FALSE(MoveFileW(s.path(L"journal").c_str(), s.path(L"moved").c_str()));
  EXPECT_TRUE(record.stillNamed());
  ASSERT_EQ(record.trim(), 0);
  EXPECT_EQ(readBeside(s.path(L"journal")), "abcde");
  ASSERT_EQ(record.append("f"), 0);
  EXPECT_EQ(readBeside(s.path(L"journal")), "abcdef");
}

TEST(WindowsRecordFile, RoomTheDiskDoesNotHaveIsRefusedUpFront) {
  Scratch s;
  RecordFile record;
  ASSERT_EQ(record.create(s.path8(L"journal")), 0);
  const int e = record.reserve(std::uint64_t{1} << 50);  // a petabyte
  EXPECT_TRUE(e == ERROR_DISK_FULL || e == ERROR_FILE_TOO_LARGE) << e;
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(s.path(L"journal").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeHigh, 0U);
  record.discard(s.path8(L"journal"));
  EXPECT_FALSE(s.exists(L"journal"));
}

}  // namespace
}  // namespace nmguard

int wmain(int argc, wchar_t** argv) {
  std::wstring hold;
  std::wstring ready;
  for (int i = 1; i < argc; ++i) {
    if (std::wcsncmp(argv[i], nmguard::kHoldLock, std::wcslen(nmguard::kHoldLock)) == 0)
      hold = argv[i] + std::wcslen(nmguard::kHoldLock);
    if (std::wcsncmp(argv[i], nmguard::kReady, std::wcslen(nmguard::kReady)) == 0)
      ready = argv[i] + std::wcslen(nmguard::kReady);
  }
  if (!hold.empty()) return nmguard::holdLock(hold, ready);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
