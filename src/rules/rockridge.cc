/*
 * Reports what keeps a decoded name from going into Rock Ridge unchanged: first its length in raw
 * bytes, then its characters as allowedInRockRidge judges them.
 */
#include "rules/rockridge.h"

namespace nmguard {

bool allowedInRockRidge(const NameChar& c) {
  // invalidByte is tested first, so value counts only for decoded characters.
  return c.invalidByte || (c.value != 0 && c.value != '/');
}

void appendRockRidgeNameFindings(const FormatRule& rule, const DecodedName& name,
                                 std::vector<Finding>& findings) {
  if (name.bytes.size() > rule.maxFileName)
    findings.push_back(
        tooLong(NamePart::Whole, rule.nameUnit, rule.maxFileName, name.bytes.size()));
  const std::vector<NameChar>& chars = name.chars;
  addCharacterFinding(
      chars, [&](std::size_t i) { return allowedInRockRidge(chars[i]); }, findings);
}

}  // namespace nmguard
