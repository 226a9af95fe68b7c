// Windows: the name goes to the system as UTF-16, which holds every name a
// file can have; fopen would pass it through the ANSI code page.
#include <stdio.h>

#include <string>

#include "texts/open_file.h"
#include "texts/utf16.h"

namespace nmguard {

std::FILE* openForReading(const std::string& utf8Path) {
  std::u16string path;
  appendUtf8AsUtf16(path, utf8Path);
  // wchar_t is a UTF-16 unit on Windows.
  return _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"rb");
}

}  // namespace nmguard
