// Windows: a console shows what WriteConsoleW gives it, whatever its code
// page, while the program's bytes (code page 850 texts, UTF-8 names) would
// show correctly only on a code page 850 console, and names not at all.
// Files and pipes still get the bytes.
#include <io.h>
#include <windows.h>

#include "texts/console.h"
#include "texts/console_text.h"

namespace nmguard {
namespace {

// Returns the console handle behind `stream`, or null when the stream goes
// to a file, a pipe or nowhere. GetConsoleMode fails on anything but a
// console. Asked once per stream: a run's streams do not change, and the
// list of invalid names may be long.
HANDLE consoleOf(std::FILE* stream) {
  const auto probe = [](std::FILE* s) -> HANDLE {
    const int fd = _fileno(s);
    if (fd < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
    return handle;
  };
  static const HANDLE out = probe(stdout);
  static const HANDLE err = probe(stderr);
  if (stream == stdout) return out;
  if (stream == stderr) return err;
  return probe(stream);
}

// Writes `text` to `console` after whatever the C library holds for
// `stream`, so the order on the screen is the order written. Returns false
// when the console did not take all of it.
bool writeUtf16(HANDLE console, std::FILE* stream, const std::u16string& text) {
  std::fflush(stream);
  // A large write is split, since old consoles refuse writes of more than
  // 64 KiB.
  constexpr std::size_t kChunk = 8192;
  bool whole = true;
  for (std::size_t pos = 0, n = 0; pos < text.size(); pos += n) {
    n = text.size() - pos < kChunk ? text.size() - pos : kChunk;
    // A surrogate pair is not split between two writes.
    if (n == kChunk && text[pos + n - 1] >= 0xD800 && text[pos + n - 1] <= 0xDBFF) --n;
    DWORD written = 0;
    if (!WriteConsoleW(console, reinterpret_cast<const wchar_t*>(text.data() + pos),
                       static_cast<DWORD>(n), &written, nullptr) ||
        written != n)
      whole = false;
  }
  return whole;
}

}  // namespace

bool writeToConsole(std::FILE* stream, std::string_view format, const TextArg* args,
                    std::size_t count) {
  const HANDLE console = consoleOf(stream);
  if (console == nullptr) return false;
  // Failed writes are not looked at, as with the byte streams.
  static_cast<void>(writeUtf16(console, stream, consoleText(format, args, count)));
  return true;
}

ConsoleWrite writeUtf8ToConsole(std::FILE* stream, std::string_view utf8) {
  const HANDLE console = consoleOf(stream);
  if (console == nullptr) return ConsoleWrite::NotAConsole;
  return writeUtf16(console, stream, consoleLines(utf8)) ? ConsoleWrite::Written
                                                         : ConsoleWrite::Failed;
}

}  // namespace nmguard
