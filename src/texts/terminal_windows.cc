// Windows: a stream goes to a terminal when it is a console; GetConsoleMode
// fails on files, pipes and the null device, all of which are character
// devices to the C library's _isatty.
#include <io.h>
#include <windows.h>

#include <string>

#include "texts/terminal.h"

namespace nmguard {
namespace {

HANDLE consoleHandle(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (fd < 0) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
  return handle;
}

}  // namespace

bool isTerminal(std::FILE* stream) {
  return consoleHandle(stream) != nullptr;
}

bool terminalTakesCursorControl(std::FILE* stream) {
  // A console has no TERM; what a Unix-like shell on Windows exports there
  // says nothing about the console the program draws on.
  return isTerminal(stream);
}

std::string terminalCodeset() {
  // The texts and names reach a console as UTF-16 (console_windows.cc); the
  // code page only matters for bytes written to it some other way.
  const UINT page = GetConsoleOutputCP();
  if (page == 0) return std::string();
  return page == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(page);
}

std::size_t terminalColumns(std::FILE* stream) {
  const HANDLE console = consoleHandle(stream);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == nullptr || GetConsoleScreenBufferInfo(console, &info) == 0) return 0;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

}  // namespace nmguard
