#include "texts/open_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

namespace nmguard {

bool readWholeFile(const std::string& utf8Path, std::string& text, int& openError) {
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
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;)
    text.append(buf, n);
  return std::ferror(f.get()) == 0;
}

}  // namespace nmguard
