#include "front/command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "scan/dir_listing.h"

namespace nmguard {

CheckLevel parseLevel(std::string_view argument) {
  std::size_t i = 0;
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < argument.size() && isSpace(argument[i]))
    ++i;
  bool negative = false;
  if (i < argument.size() && (argument[i] == '-' || argument[i] == '+')) {
    negative = argument[i] == '-';
    ++i;
  }
  // Accumulate the magnitude in 64 bits and stop growing it once it is past
  // the 32-bit range, so any number of digits is safe.
  const std::int64_t limit = negative ? std::int64_t{INT32_MAX} + 1 : INT32_MAX;
  std::int64_t magnitude = 0;
  while (i < argument.size() && argument[i] >= '0' && argument[i] <= '9') {
    magnitude = std::min(magnitude * 10 + (argument[i] - '0'), limit);
    ++i;
  }
  return static_cast<CheckLevel>(negative ? -magnitude : magnitude);
}

bool recursionRequested(const char* third) {
  if (third == nullptr) return false;
  // "\S" compared without regard to the case of A to Z: only these two
  // spellings leave recursion off.
  return std::strcmp(third, "\\s") != 0 && std::strcmp(third, "\\S") != 0;
}

bool startDirectoryExists(const std::string& startPath) {
  return directoryExists(startPath);
}

}  // namespace nmguard
