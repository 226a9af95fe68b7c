// POSIX: a name is bytes, which fopen takes unchanged.
#include "texts/open_file.h"

namespace nmguard {

std::FILE* openForReading(const std::string& utf8Path) {
  return std::fopen(utf8Path.c_str(), "rb");
}

}  // namespace nmguard
