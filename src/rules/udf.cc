/*
 * Works out how a name fares in UDF, where a single character past U+00FF turns the whole name
 * from 8-bit to 16-bit recording and so changes its length limit. recordedNarrow makes that choice
 * for the findings, the key and the path length alike. The findings and the path length look at
 * the whole name, udfName only at the part before firstWideCharacter.
 */
#include "rules/udf.h"

#include "rules/case_folding.h"
#include "rules/joliet.h"
#include "rules/utf8.h"

namespace nmguard {
namespace {

constexpr char32_t kLastOneByteCs0 = 0xFF;

}  // namespace

bool recordedNarrow(const std::vector<NameChar>& chars, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // An invalid byte never makes a name wide, and an empty range is narrow.
    if (!chars[i].invalidByte && chars[i].value > kLastOneByteCs0) return false;
  }
  return true;
}

// A byte that is not UTF-8 has no character to record; genisoimage also
// replaces what Joliet replaces and DEL with '_': measured on its images.
bool allowedInUdf(const NameChar& c) {
  return allowedInJoliet(c) && c.value != 0x7F;
}

void appendUdfNameFindings(const FormatRule& rule, const std::vector<NameChar>& chars,
                           std::vector<Finding>& findings) {
  const bool narrow = recordedNarrow(chars, chars.size());
  std::uint64_t units = 0;
  for (const NameChar& c : chars)
    units += utf16Units(c);
  if (narrow && chars.size() > rule.maxFileName)
    findings.push_back(
        tooLong(NamePart::Whole, LengthUnit::Characters, rule.maxFileName, chars.size()));
  // 130 characters with one U+0151 among them make 130 units, over 127; without it,
  // rule.maxFileName would apply instead.
  if (!narrow && units > kUdfMaxWideUnits)
    findings.push_back(tooLong(NamePart::Whole, LengthUnit::Utf16Units, kUdfMaxWideUnits, units));
  addCharacterFinding(
      chars, [&](std::size_t i) { return allowedInUdf(chars[i]); }, findings);
}

std::string udfName(std::string_view name, const std::vector<NameChar>& chars, bool fold) {
  const std::size_t count = firstWideCharacter(chars);
  const bool narrow = recordedNarrow(chars, count);
  std::string key;
  key.reserve(name.size());
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const NameChar& c = chars[i];
    used += narrow ? 1 : utf16Units(c);
    // Counted before appending, so the character that would pass the limit is left out whole.
    if (used > (narrow ? formatRule(DiscFormat::Udf).maxFileName : kUdfMaxWideUnits)) break;
    if (c.invalidByte) {
      // Copied by offset, so `chars` must be decoded from this same `name`.
      key.push_back(name[c.offset]);
    } else if (!allowedInUdf(c)) {
      key.push_back('_');
    } else {
      appendUtf8(key, fold ? foldCase(c.value) : c.value);
    }
  }
  return key;
}

std::uint64_t udfComponentLength(const std::vector<NameChar>& chars) {
  if (recordedNarrow(chars, chars.size())) return chars.size();
  std::uint64_t units = 0;
  for (const NameChar& c : chars)
    units += utf16Units(c);
  return 2 * units;
}

}  // namespace nmguard
