// The words both forms of the report share: a finding's reason, whose limit
// it is, and the fill of a medium.
#ifndef NMGUARD_CHECK_REPORT_WORDING_H_
#define NMGUARD_CHECK_REPORT_WORDING_H_

#include <cstdint>
#include <string>

#include "check/engine/tree_check.h"
#include "check/verdict/figures.h"
#include "rules/disc_formats.h"
#include "rules/writers.h"

namespace nmguard {

// Returns needed / capacity in percent with two decimals, e.g. "87.25".
std::string percent(std::uint64_t needed, std::uint64_t capacity);

// Appends `bytes` in the decimal units that media are sold by: "864.0 MB",
// "1.13 GB".
void appendSize(std::string& out, std::uint64_t bytes);

// Returns the size of `sectors` sectors as appendSize writes it.
std::string sizeText(std::uint64_t sectors);

// Appends the names of the formats whose bits `formats` holds, in table
// order, joined by ", ".
void appendFormatList(std::string& out, std::uint32_t formats);

// Returns the sectors left on the medium, negative when the tree does not fit.
std::string leftSectors(const MediumFigures& m);

// Returns true when a path too long for `format` leaves the entry out of
// the image.
bool leftOutByJolietPath(DiscFormat format);

// Whose limit a finding gives where the writers and the standard part ways.
enum class LimitSource { Same, Standard, Writer };

// Returns whose limit the finding `f` of `format` on an entry of `dir`
// gives when `writer` writes the image.
LimitSource limitSource(Writer writer, DiscFormat format, const CheckedDirectory& dir,
                        const StoredFinding& f);

// Returns the reason of a finding of `format` on an entry of `dir` in
// words, e.g. "name too long: 9 characters, limit 8" or "clashes with
// README.TXT" (names escaped as by appendDisplayName). Where `writer` and
// the standard differ, the limit is followed by "(by the standard)" or
// "(xorriso does this)" (the writer's name), whichever it comes from.
std::string findingReason(Writer writer, DiscFormat format, const CheckedDirectory& dir,
                          const StoredFinding& f);

// Appends findingReason(writer, format, dir, f) to `out`.
void appendFindingReason(std::string& out, Writer writer, DiscFormat format,
                         const CheckedDirectory& dir, const StoredFinding& f);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_REPORT_WORDING_H_
