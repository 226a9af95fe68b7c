// Opening a file by its name for reading. openForReading has one file per
// platform, chosen by CMake: open_file_posix.cc, where a name is bytes and fopen takes it as it
// is, and open_file_windows.cc, where fopen would take the name in the ANSI
// code page and so could not open a file named outside it.
#ifndef NMGUARD_TEXTS_OPEN_FILE_H_
#define NMGUARD_TEXTS_OPEN_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace nmguard {

// Opens the file at `utf8Path` (the program's UTF-8; on POSIX whatever bytes
// the file system takes) for reading in binary mode: no line ends
// converted, on any system. Returns the stream, which the caller closes
// with std::fclose, or null with errno set to the C library's reason.
std::FILE* openForReading(const std::string& utf8Path);

// Appends the whole file at `utf8Path` to `text` and returns true. Returns
// false when it cannot be opened (`openError` then holds errno's reason),
// is longer than `mostBytes` (`openError` EFBIG) or cannot be read to its
// end (`openError` 0). Shared by every platform.
bool readWholeFile(const std::string& utf8Path, std::string& text, int& openError,
                   std::uint64_t mostBytes = UINT64_MAX);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_OPEN_FILE_H_
