// Joliet's names (joliet and joliet-long): UCS-2 without the characters
// Windows cannot take, cut as each writer cuts, and told apart without
// regard to case, as Windows reads them. Pure.
#ifndef NMGUARD_RULES_JOLIET_H_
#define NMGUARD_RULES_JOLIET_H_

#include <cstdint>
#include <string>
#include <vector>

#include "rules/disc_formats.h"
#include "rules/name_chars.h"

namespace nmguard {

// Returns true when the Joliet writers replace the character `c` (with
// '_'): a control character, * / : ; ? \, and anything past U+FFFF, which
// UCS-2 cannot hold.
bool jolietReplacesCharacter(char32_t c);

// Returns true for a character Joliet holds: UCS-2 has no place for one
// past U+FFFF, and a byte that is not UTF-8 has no character to record.
bool allowedInJoliet(const NameChar& c);

// Returns true when `writer` records `c` in a Joliet name as it is.
bool keptInJoliet(Writer writer, const NameChar& c);

// Appends what keeps Joliet (`rule`) from recording the name as it is.
void appendJolietNameFindings(const FormatRule& rule, const std::vector<NameChar>& chars,
                              std::vector<Finding>& findings);

// Appends appendWriterNameFindings's findings in Joliet: a
// CharacterNotAllowed one for DEL, which Joliet allows and genisoimage
// replaces all the same, where the check made none.
void appendJolietWriterFindings(Writer writer, const std::vector<NameChar>& chars,
                                std::vector<Finding>& found);

// Appends to `key` the name of an entry of `kind` as `writer` records it in
// the Joliet tree of `rule`, in UTF-8, folded in case when `fold`: a
// character Joliet cannot hold becomes the underscore; cut as the writer
// cuts, xorriso keeping the extension where there is one and not counting
// the dot, genisoimage keeping the first units and ending the name before a
// character past U+FFFF.
void appendJolietName(const FormatRule& rule, Writer writer, EntryKind kind,
                      const std::vector<NameChar>& chars, std::string& key, bool fold);

// Returns the bytes a component adds to a Joliet path as xorriso counts it:
// two a UTF-16 unit of the name as recorded, cut to the longest name, a
// file's extension kept and its dot not counted.
std::uint64_t jolietComponentLength(const FormatRule& rule, EntryKind kind,
                                    const std::vector<NameChar>& chars);

}  // namespace nmguard

#endif  // NMGUARD_RULES_JOLIET_H_
