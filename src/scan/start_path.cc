#include "scan/start_path.h"

#include "texts/path_separator.h"

namespace nmguard {

std::string normalizeStartPath(std::string_view argument) {
  if (!argument.empty() && argument.back() == kPathSeparator) argument.remove_suffix(1);
  return std::string(argument);
}

}  // namespace nmguard
