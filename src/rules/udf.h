// UDF's names as genisoimage, its writer, records them: OSTA CS0, every
// character of a name in 8 bits when all fit, else every one in 16;
// characters replaced as in Joliet, DEL too; a name ended before a
// character past U+FFFF. UDF tells case apart on the medium, Windows does
// not when it reads it. Pure.
#ifndef NMGUARD_RULES_UDF_H_
#define NMGUARD_RULES_UDF_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/disc_formats.h"
#include "rules/name_chars.h"

namespace nmguard {

// CS0's 255 bytes a name, one the compression id: 254 characters of 8 bits
// or 127 UTF-16 units.
inline constexpr std::uint64_t kUdfMaxWideUnits = 127;

// Returns true when CS0 records chars[0, count) in 8 bits a character:
// none of them is past U+00FF.
bool recordedNarrow(const std::vector<NameChar>& chars, std::size_t count);

// Returns true for a character genisoimage records in a UDF name as it is:
// what Joliet holds, less DEL.
bool allowedInUdf(const NameChar& c);

// Appends what keeps UDF (`rule`) from recording the name as it is.
void appendUdfNameFindings(const FormatRule& rule, const std::vector<NameChar>& chars,
                           std::vector<Finding>& findings);

// Returns the name as genisoimage records it in UDF (characters replaced,
// ended before a character past U+FFFF, cut), folded in case when `fold`:
// the key under which Windows cannot tell two names apart.
std::string udfName(std::string_view name, const std::vector<NameChar>& chars, bool fold);

// Returns the bytes a component adds to a UDF path: one a character when
// the name is recorded in 8 bits, else two a UTF-16 unit.
std::uint64_t udfComponentLength(const std::vector<NameChar>& chars);

}  // namespace nmguard

#endif  // NMGUARD_RULES_UDF_H_
