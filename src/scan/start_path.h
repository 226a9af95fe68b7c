// The start directory as both programs take it from their command line.
#ifndef NMGUARD_SCAN_START_PATH_H_
#define NMGUARD_SCAN_START_PATH_H_

#include <string>
#include <string_view>

namespace nmguard {

// Returns the start path for the first argument: the argument with one
// trailing separator (kPathSeparator) removed. On POSIX "/data/cd/" ->
// "/data/cd", "/data/cd//" -> "/data/cd/", "/" -> "", the root directory; on
// Windows "D:\DATA\" -> "D:\DATA", "D:\" -> "D:", the root of drive D:,
// "\" -> "", the root of the current drive, and "D:\DATA/" keeps its slash.
// Nothing else is changed.
std::string normalizeStartPath(std::string_view argument);

}  // namespace nmguard

#endif  // NMGUARD_SCAN_START_PATH_H_
