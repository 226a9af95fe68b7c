// Shared by the rule and mapping tests: the eight rows of the rule table and
// how a failing assertion names them.
#ifndef NMGUARD_TESTS_UNIT_RULE_CASES_H_
#define NMGUARD_TESTS_UNIT_RULE_CASES_H_

#include <string>

#include "rules/name_rules.h"

namespace nmguard {

inline constexpr EntryKind kFile = EntryKind::FileEntry;
inline constexpr EntryKind kDir = EntryKind::DirectoryEntry;

struct LevelKind {
  CheckLevel level;
  EntryKind kind;
};

inline constexpr LevelKind kAllRules[] = {
    {1, kFile}, {1, kDir}, {2, kFile}, {2, kDir}, {3, kFile}, {3, kDir}, {4, kFile}, {4, kDir},
};

// Returns "level N file" or "level N directory".
inline std::string describe(CheckLevel level, EntryKind kind) {
  return "level " + std::to_string(level) + (kind == kFile ? " file" : " directory");
}

}  // namespace nmguard

#endif  // NMGUARD_TESTS_UNIT_RULE_CASES_H_
