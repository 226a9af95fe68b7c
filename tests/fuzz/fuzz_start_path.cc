// Fuzzes the reading of the start directory argument: one trailing '/' goes,
// nothing else changes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/start_path.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view argument(reinterpret_cast<const char*>(data), size);
  const std::string path = nmguard::normalizeStartPath(argument);

  FUZZ_CHECK(path.size() <= argument.size());
  FUZZ_CHECK(path.size() + 1 >= argument.size());
  FUZZ_CHECK(argument.substr(0, path.size()) == path);
  if (!argument.empty() && argument.back() == '/') {
    FUZZ_CHECK(path.size() + 1 == argument.size());
  } else {
    FUZZ_CHECK(path == argument);
  }
  // A second pass takes the next '/' only if the argument ended in two.
  const std::string again = nmguard::normalizeStartPath(path);
  const bool twoSlashes = argument.size() >= 2 && argument.substr(argument.size() - 2) == "//";
  FUZZ_CHECK((again.size() < path.size()) == twoSlashes);
  return 0;
}
