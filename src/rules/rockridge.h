// Rock Ridge's names: the NM entry holds any POSIX name, so only a name's
// length in bytes and the two bytes POSIX forbids matter. Pure.
#ifndef NMGUARD_RULES_ROCKRIDGE_H_
#define NMGUARD_RULES_ROCKRIDGE_H_

#include <vector>

#include "rules/disc_formats.h"
#include "rules/name_chars.h"

namespace nmguard {

// Returns true for anything but NUL and the slash; a byte that is not UTF-8
// is recorded as it is.
bool allowedInRockRidge(const NameChar& c);

// Appends what keeps Rock Ridge (`rule`) from recording the name as it is.
void appendRockRidgeNameFindings(const FormatRule& rule, const DecodedName& name,
                                 std::vector<Finding>& findings);

}  // namespace nmguard

#endif  // NMGUARD_RULES_ROCKRIDGE_H_
