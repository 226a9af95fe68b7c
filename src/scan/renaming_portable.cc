// POSIX systems other than Linux: macOS's renamex_np and the BSDs' flags
// differ from system to system, so the rename is the form all of them
// have.
#include <string>

#include "scan/renaming.h"
#include "scan/renaming_posix.h"

namespace nmguard {

RenameResult renameWithoutReplacing(const std::string& from, const std::string& to, int& error) {
  return portableRenameWithoutReplacing(from, to, error);
}

}  // namespace nmguard
