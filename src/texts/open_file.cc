#include "texts/open_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

namespace nmguard {

bool readWholeFile(const std::string& utf8Path, std::string& text, int& openError,
                   std::uint64_t mostBytes) {
  // Read only: a failed close loses nothing.
  struct Closer {
    void operator()(std::FILE* f) const { static_cast<void>(std::fclose(f)); }
  };
  const std::unique_ptr<std::FILE, Closer> f(openForReading(utf8Path));
  if (!f) {
    openError = errno;
    return false;
  }
  openError = 0;
  char buf[1 << 14];
  std::uint64_t read = 0;
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) {
    read += n;
    if (read > mostBytes) {
      openError = EFBIG;
      return false;
    }
    text.append(buf, n);
  }
  return std::ferror(f.get()) == 0;
}

}  // namespace nmguard
