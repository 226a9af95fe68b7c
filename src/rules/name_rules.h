// Name rules of the four test levels: which file and directory names a CD
// recorder accepts. Pure functions on code page 850 bytes.
#ifndef NMGUARD_RULES_NAME_RULES_H_
#define NMGUARD_RULES_NAME_RULES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nmguard {

// The test level: 1 and 2 are ISO 9660 Level 1 (upper case only / mixed case),
// 3 and 4 the long names of RSJ Writer (one dot / any number of dots).
using CheckLevel = std::int32_t;

inline constexpr CheckLevel kMinLevel = 1;
inline constexpr CheckLevel kMaxLevel = 4;

enum class EntryKind { FileEntry, DirectoryEntry };

// Marks a rule that does not count dots.
inline constexpr int kNoDotLimit = -1;

// A set of code page 850 bytes. Only membership counts.
struct CharSet {
  std::string_view bytes;            // the members, in the order they are defined
  std::array<bool, 256> contains{};  // indexed by unsigned byte value
};

// The character sets of the rules.
extern const CharSet kUpperSet;      // A-Z, underscore, 0-9
extern const CharSet kUpperFileSet;  // kUpperSet and the dot
extern const CharSet kMixedSet;      // a-z, A-Z, underscore, 0-9
extern const CharSet kMixedFileSet;  // kMixedSet and the dot
extern const CharSet kWriterSet;     // the long-name set of levels 3 and 4

// One row of the rule table.
struct NameRule {
  const CharSet* charSet;  // the bytes a name may consist of
  int maxLength;           // largest valid length in bytes
  int maxDots;             // largest number of dots, or kNoDotLimit
};

// Returns the rule row for (level, kind); level must be 1 to 4.
const NameRule& nameRule(CheckLevel level, EntryKind kind);

// Returns true when `name`, a code page 850 byte string without any path,
// meets the rule of (level, kind). A level outside 1 to 4 accepts nothing.
bool isValidName(CheckLevel level, EntryKind kind, std::string_view name);

// Returns true when `name`, as the file system gives it (UTF-8, possibly
// invalid), is valid at (level, kind): the name is mapped to code page 850
// first, and a character code page 850 cannot hold makes it invalid.
// `scratch` is a buffer the caller reuses across calls to avoid allocations.
bool isValidFileSystemName(CheckLevel level, EntryKind kind, std::string_view name,
                           std::string& scratch);

}  // namespace nmguard

#endif  // NMGUARD_RULES_NAME_RULES_H_
