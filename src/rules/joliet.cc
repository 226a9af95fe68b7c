/*
 * Checks names against Joliet's rules and builds the names its writers record, working on
 * characters already decoded. A chain of tests decides what is replaced: jolietReplacesCharacter
 * looks at the bare value, allowedInJoliet adds invalid bytes, and keptInJoliet adds the writer's
 * treatment of DEL. appendJolietName puts underscores by the last of these, the one
 * appendJolietWriterFindings reports by. That function expects the list appendJolietNameFindings
 * has already filled.
 */
#include "rules/joliet.h"

#include <algorithm>

#include "rules/case_folding.h"
#include "rules/utf8.h"
#include "rules/writers.h"

namespace nmguard {
namespace {

// Where `writer` ends a Joliet name: before its first character past
// U+FFFF where it stops there, else at its end.
std::size_t jolietNameEnd(Writer writer, const std::vector<NameChar>& chars) {
  return jolietEndsBeforeWideCharacter(writer) ? firstWideCharacter(chars) : chars.size();
}

}  // namespace

bool jolietReplacesCharacter(char32_t c) {
  if (c > 0xFFFF || c < 0x20) return true;
  switch (c) {
    case '*':
    case '/':
    case ':':
    case ';':
    case '?':
    case '\\':
      return true;
    default:
      return false;
  }
}

bool allowedInJoliet(const NameChar& c) {
  return !c.invalidByte && !jolietReplacesCharacter(c.value);
}

bool keptInJoliet(Writer writer, const NameChar& c) {
  return allowedInJoliet(c) && !(c.value == 0x7F && jolietReplacesDel(writer));
}

void appendJolietNameFindings(const FormatRule& rule, const std::vector<NameChar>& chars,
                              std::vector<Finding>& findings) {
  std::uint64_t units = 0;
  for (const NameChar& c : chars)
    units += utf16Units(c);
  if (units > rule.maxFileName)
    findings.push_back(tooLong(NamePart::Whole, rule.nameUnit, rule.maxFileName, units));
  addCharacterFinding(
      chars, [&](std::size_t i) { return allowedInJoliet(chars[i]); }, findings);
}

void appendJolietWriterFindings(Writer writer, const std::vector<NameChar>& chars,
                                std::vector<Finding>& found) {
  if (!jolietReplacesDel(writer)) return;
  // A name with both ':' and DEL already has its finding from the check, so no second one is
  // added; without one, only DEL can fail the test below.
  if (std::any_of(found.begin(), found.end(),
                  [](const Finding& f) { return f.kind == FindingKind::CharacterNotAllowed; }))
    return;
  addCharacterFinding(
      chars, [&](std::size_t i) { return keptInJoliet(writer, chars[i]); }, found);
}

void appendJolietName(const FormatRule& rule, Writer writer, EntryKind kind,
                      const std::vector<NameChar>& chars, std::string& key, bool fold) {
  thread_local std::vector<char32_t> mapped;
  mapped.clear();
  const std::size_t end = jolietNameEnd(writer, chars);
  mapped.reserve(end);
  for (std::size_t i = 0; i < end; ++i) {
    const NameChar& c = chars[i];
    // Each character gives one entry, replaced or not, so mapped has `end` entries and a dot's
    // index in chars holds in mapped too.
    mapped.push_back(keptInJoliet(writer, c) ? (fold ? foldCase(c.value) : c.value) : U'_');
  }
  const std::size_t limit = rule.maxFileName;
  // A dot is kept as it is and nothing else becomes one, so the mapped
  // name's last dot is the name's.
  std::size_t dot = mapped.size();
  if (kind == EntryKind::FileEntry && jolietKeepsExtension(writer)) dot = lastDot(chars, end);
  // Without a dot, or with nothing after it, the name is cut as one run, and a final dot counts
  // towards the limit.
  if (dot == mapped.size() || dot + 1 == mapped.size()) {
    for (std::size_t i = 0; i < mapped.size() && i < limit; ++i)
      appendUtf8(key, mapped[i]);
    return;
  }
  const auto [keepBase, keepExtension] = divideLimit(dot, mapped.size() - dot - 1, limit);
  for (std::size_t i = 0; i < keepBase; ++i)
    appendUtf8(key, mapped[i]);
  key.push_back('.');
  for (std::size_t i = 0; i < keepExtension; ++i)
    appendUtf8(key, mapped[dot + 1 + i]);
}

std::uint64_t jolietComponentLength(const FormatRule& rule, EntryKind kind,
                                    const std::vector<NameChar>& chars) {
  std::uint64_t units = 0;
  for (const NameChar& c : chars)
    units += utf16Units(c);
  // A name of 69 with ".yaml" is recorded with 65, as xorriso's path limit
  // counts it.
  const std::uint64_t limit = rule.maxFileName;
  const std::size_t dot = kind == EntryKind::FileEntry ? lastDot(chars) : chars.size();
  // True without a dot and with a final one. Otherwise the dot is taken off before the limit
  // applies and put back after: 69 units under a limit of 64 give min(68, 64) + 1 = 65, so 130
  // bytes.
  if (dot + 1 >= chars.size()) return 2 * std::min(units, limit);
  return 2 * (std::min(units - 1, limit) + 1);
}

}  // namespace nmguard
