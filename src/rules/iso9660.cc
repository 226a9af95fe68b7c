#include "rules/iso9660.h"

#include <algorithm>

#include "rules/writers.h"

namespace nmguard {
namespace {

// Where the extension starts as the writers split a file name at `rule`'s
// level: after the last dot, except that a name whose only dot leads it and
// whose rest is too long for an extension has none, and its leading dot is
// replaced as any other character (xorriso records ".profile" at level 1 as
// "_PROFILE.", and ".ab" as ".AB").
template <typename Chars>
std::size_t extensionDot(const FormatRule& rule, const Chars& chars) {
  const std::size_t dot = lastDot(chars);
  if (dot == 0 && rule.maxFileExtension != kNoLimit && chars.size() - 1 > rule.maxFileExtension)
    return chars.size();
  return dot;
}

// Returns true when xorriso records the final dot of a name at `rule`'s
// level as '_' ("end." is END_., a directory "d." is D_): at levels 2 and
// 3, for files and directories alike, so that such a name and the one
// without its dot are recorded apart.
bool finalDotReplaced(const FormatRule& rule, std::string_view name) {
  return rule.maxFileBase == kNoLimit && name.size() > 1 && name.back() == '.';
}

// The dot xorriso keeps in the identifier of a name at `rule`'s level (see
// recordedName), or chars.size() when it keeps none: the extension dot, of
// a directory name too; not a final dot at levels 2 and 3, which it
// replaces.
template <typename Chars>
std::size_t recordedDot(const FormatRule& rule, const Chars& chars) {
  const std::size_t dot = extensionDot(rule, chars);
  if (rule.maxFileBase == kNoLimit && dot > 0 && dot + 1 == chars.size()) return chars.size();
  return dot;
}

// Whether xorriso records `c` as it is, or upper-cased.
bool keptByXorriso(const NameChar& c) {
  return isDCharacter(c) || (!c.invalidByte && c.value >= 'a' && c.value <= 'z');
}

template <typename Chars>
void checkDCharacterName(const FormatRule& rule, EntryKind kind, const Chars& chars,
                         std::vector<Finding>& findings) {
  const std::uint64_t total = chars.size();
  if (kind == EntryKind::DirectoryEntry) {
    if (total > rule.maxDirectoryName)
      findings.push_back(tooLong(NamePart::Whole, rule.nameUnit, rule.maxDirectoryName, total));
    addCharacterFinding(
        chars, [&](std::size_t i) { return isDCharacter(chars[i]); }, findings);
    return;
  }
  const std::size_t dot = extensionDot(rule, chars);
  const std::uint64_t base = dot;
  const std::uint64_t extension = dot < chars.size() ? total - dot - 1 : 0;
  if (base > rule.maxFileBase)
    findings.push_back(tooLong(NamePart::Base, rule.nameUnit, rule.maxFileBase, base));
  if (extension > rule.maxFileExtension)
    findings.push_back(
        tooLong(NamePart::Extension, rule.nameUnit, rule.maxFileExtension, extension));
  if (base + extension > rule.maxFileName)
    findings.push_back(tooLong(NamePart::Whole, rule.nameUnit, rule.maxFileName, base + extension));
  addCharacterFinding(
      chars, [&](std::size_t i) { return i == dot || isDCharacter(chars[i]); }, findings);
}

// How much of a d-character name the writers keep: a directory name cut to
// the level's directory limit; a file name split at its extension dot, base
// name and extension each cut as the level says.
struct DCharacterCut {
  std::size_t dot;  // where the extension dot is, or the name's length
  std::size_t keepBase;
  std::size_t keepExtension;
};

template <typename Chars>
DCharacterCut cutDCharacterName(const FormatRule& rule, EntryKind kind, const Chars& chars) {
  if (kind == EntryKind::DirectoryEntry) {
    const std::size_t keep = std::min<std::size_t>(chars.size(), rule.maxDirectoryName);
    return {chars.size(), keep, 0};
  }
  const std::size_t dot = extensionDot(rule, chars);
  const std::size_t extension = dot < chars.size() ? chars.size() - dot - 1 : 0;
  if (rule.maxFileBase != kNoLimit) {
    return {dot, std::min<std::size_t>(dot, rule.maxFileBase),
            std::min<std::size_t>(extension, rule.maxFileExtension)};
  }
  const auto [keepBase, keepExtension] = divideLimit(dot, extension, rule.maxFileName);
  return {dot, keepBase, keepExtension};
}

// A file identifier is recorded as base name, the dot (there even when the
// extension is empty, ECMA-119 7.5.1), extension, ';' and the version "1"
// (7.5.2, 9.4.12); a directory identifier as its name alone (7.6.1).
constexpr std::uint64_t kFileIdentifierAdded = 3;

// The length of the identifier a name is recorded as, in characters: one
// per character, since each maps to one d-character.
template <typename Chars>
std::uint64_t recordedIdentifierLength(const FormatRule& rule, EntryKind kind, const Chars& chars) {
  const DCharacterCut cut = cutDCharacterName(rule, kind, chars);
  if (kind == EntryKind::DirectoryEntry) return cut.keepBase;
  return std::uint64_t{cut.keepBase} + cut.keepExtension + kFileIdentifierAdded;
}

// The key of a file or directory name as recorded in d-characters: every
// other character becomes the underscore, as every writer maps it; lower case
// is upper-cased. xorriso cuts and records a directory name as a file name
// ("dir.with.dots" is DIR_WITH.DOT at level 1, one of 31 characters is cut
// to 30 at levels 2 and 3), without the dot of a name without extension.
template <typename Chars>
void dCharacterKey(const FormatRule& rule, EntryKind kind, const Chars& chars, std::string& key) {
  const auto map = [](const NameChar& c) -> char {
    if (!c.invalidByte && c.value >= 'a' && c.value <= 'z')
      return static_cast<char>(c.value - 0x20);
    return isDCharacter(c) ? static_cast<char>(c.value) : '_';
  };
  const DCharacterCut cut = cutDCharacterName(rule, EntryKind::FileEntry, chars);
  for (std::size_t i = 0; i < cut.keepBase; ++i)
    key.push_back(map(chars[i]));
  // "NAME" and "NAME." are both recorded as "NAME.", so the dot is always there.
  key.push_back('.');
  for (std::size_t i = 0; i < cut.keepExtension; ++i)
    key.push_back(map(chars[cut.dot + 1 + i]));
  if (kind == EntryKind::DirectoryEntry && key.back() == '.') key.pop_back();
}

// Whether a d-character name holds a character other than a-z that the
// level replaces: checked for every name only upper-cased, most of them
// ASCII.
template <typename Chars>
bool replacesDCharacters(const FormatRule& rule, const Chars& chars) {
  const std::size_t dot = recordedDot(rule, chars);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i != dot && !keptByXorriso(chars[i])) return true;
  }
  return false;
}

}  // namespace

bool isDCharacter(const NameChar& c) {
  if (c.invalidByte) return false;
  return (c.value >= 'A' && c.value <= 'Z') || (c.value >= '0' && c.value <= '9') || c.value == '_';
}

int isoLevel(DiscFormat format) {
  return format == DiscFormat::Iso9660Level1 ? 1 : format == DiscFormat::Iso9660Level2 ? 2 : 3;
}

void appendIsoNameFindings(const FormatRule& rule, EntryKind kind, const DecodedName& name,
                           std::vector<Finding>& findings) {
  if (name.ascii) {
    checkDCharacterName(rule, kind, AsciiChars(name.bytes), findings);
  } else {
    checkDCharacterName(rule, kind, name.chars, findings);
  }
}

std::uint64_t isoIdentifierLength(const FormatRule& rule, EntryKind kind, const DecodedName& name) {
  if (name.ascii) return recordedIdentifierLength(rule, kind, AsciiChars(name.bytes));
  return recordedIdentifierLength(rule, kind, name.chars);
}

std::uint64_t isoIdentifierLength(const FormatRule& rule, EntryKind kind,
                                  const std::vector<NameChar>& chars) {
  return recordedIdentifierLength(rule, kind, chars);
}

void appendIsoKey(Writer writer, DiscFormat format, EntryKind kind, const DecodedName& name,
                  std::string& key) {
  const FormatRule& rule = formatRule(format);
  if (mapsIsoNamesByByte(writer)) {
    key += genisoimageIsoName(isoLevel(format), kind, name.bytes);
  } else if (finalDotReplaced(rule, name.bytes)) {
    std::string changed(name.bytes);
    changed.back() = '_';
    DecodedName decoded;
    decodeName(changed, decoded);
    appendIsoKey(writer, format, kind, decoded, key);
  } else if (name.ascii) {
    dCharacterKey(rule, kind, AsciiChars(name.bytes), key);
  } else {
    dCharacterKey(rule, kind, name.chars, key);
  }
}

std::string isoRecordedName(Writer writer, DiscFormat format, EntryKind kind,
                            std::string_view name) {
  if (mapsIsoNamesByByte(writer)) return genisoimageIsoName(isoLevel(format), kind, name);
  DecodedName decoded;
  std::string out;
  // The key is the name as xorriso records it.
  decodeName(name, decoded);
  appendIsoKey(writer, format, kind, decoded, out);
  return out;
}

IsoKeptCharacters::IsoKeptCharacters(Writer writer, DiscFormat format, std::string_view name,
                                     const std::vector<NameChar>& chars)
    : byBytes_(mapsIsoNamesByByte(writer)),
      dot_(byBytes_ ? chars.size() : recordedDot(formatRule(format), chars)),
      bytes_(byBytes_ ? name : std::string_view()) {}

bool IsoKeptCharacters::kept(std::size_t i, const NameChar& c) const {
  if (byBytes_) return !bytes_.at(c.offset);
  return i == dot_ || keptByXorriso(c);
}

bool isoReplacesCharacters(Writer writer, DiscFormat format, std::string_view name) {
  // No character read where none is needed.
  if (mapsIsoNamesByByte(writer)) {
    const GenisoimageReplacedBytes replaced(name);
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (replaced.at(i)) return true;
    }
    return false;
  }
  const FormatRule& rule = formatRule(format);
  if (isAscii(name)) return replacesDCharacters(rule, AsciiChars(name));
  return replacesDCharacters(rule, readChars(name));
}

void appendIsoWriterFindings(Writer writer, DiscFormat format, EntryKind kind,
                             const DecodedName& name, std::vector<Finding>& found) {
  if (!mapsIsoNamesByByte(writer)) return;
  const auto has = [&](FindingKind k) {
    return std::any_of(found.begin(), found.end(), [k](const Finding& f) { return f.kind == k; });
  };
  if (!has(FindingKind::TooLong)) {
    // What the identifier keeps of the name's bytes: all of them but where
    // it is cut, less the dot it adds to a file name without one; the short
    // forms of ".tar.gz" and ".ps.gz" are no cut.
    const std::string recorded = genisoimageIsoName(isoLevel(format), kind, name.bytes);
    std::size_t source = name.bytes.size();
    if (const GenisoimageShortEnding* e = genisoimageShortEnding(name.bytes))
      source -= e->ending.size() - e->shortForm.size();
    const bool dotAdded =
        kind == EntryKind::FileEntry && name.bytes.find('.') == std::string_view::npos;
    const std::size_t kept = recorded.size() - (dotAdded ? 1 : 0);
    if (kept < source) {
      Finding f{FindingKind::TooLong};
      f.unit = LengthUnit::Bytes;
      f.limit = kept;
      f.length = name.bytes.size();
      found.insert(found.begin(), f);
    }
  }
  if (!has(FindingKind::CharacterNotAllowed) && isoReplacesCharacters(writer, format, name.bytes)) {
    const std::vector<NameChar> replaced = replacedCharacters(writer, format, name.bytes);
    Finding f{FindingKind::CharacterNotAllowed};
    f.character = replaced.front().value;
    f.invalidByte = replaced.front().invalidByte;
    f.offset = replaced.front().offset;
    f.count = replaced.size();
    found.push_back(f);
  }
}

}  // namespace nmguard
