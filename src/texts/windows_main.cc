// The arguments come as UTF-16 (wmain): the ANSI argument vector loses every
// character outside the ANSI code page, and with it any name or path that
// holds one. They go on as UTF-8, the form of all names and paths inside
// the programs.
#include "texts/windows_main.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "texts/utf16.h"

namespace nmguard {

int runWithUtf8Arguments(int argc, const wchar_t* const* argv, RunSequence run) {
  // Binary mode: the programs write their own line ends (CR LF or LF) and
  // the names their own bytes; text mode would turn each LF into CR LF, so
  // a file would no longer hold what the program wrote.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The C library buffers a redirected standard error; unbuffered, as on
  // POSIX, what goes there comes before what standard output writes later
  // in a combined file.
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  std::vector<std::string> arguments(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  std::vector<const char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    appendUtf16AsUtf8(arguments[i], reinterpret_cast<const char16_t*>(argv[i]));
    pointers.push_back(arguments[i].c_str());
  }
  pointers.push_back(nullptr);
  return run(argc, pointers.data());
}

}  // namespace nmguard
