#include "rules/disc_formats.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "rules/codepage850.h"
#include "rules/genisoimage_iso.h"
#include "rules/writers.h"

namespace nmguard {
namespace {

// The limits, each from its source:
// - ISO 9660 (ECMA-119): d-characters 7.4.1; a file identifier is base name,
//   one dot and extension, 7.5.1, whose lengths level 1 bounds to 8 and 3 and
//   levels 2 and 3 to 30 together, 10.1 and 10.2; a directory identifier is
//   d-characters alone, 7.6.1, of at most 8 (level 1) or 31 characters,
//   7.6.3 and 10.1; at most eight directory levels, the root being the first,
//   and a path of at most 255 characters, 6.8.2.1, which counts the file
//   identifier as recorded (its dot and ";1" included), the identifiers of
//   the directories above it and one for each of them: the recorded path
//   without a leading separator. xorriso -as mkisofs keeps both depth and
//   path as they are (its -D, on by default); measured with its -rr_reloc_dir,
//   it moves a directory of level 9 to the relocation directory (omits it
//   without Rock Ridge), and counts paths with a leading separator but
//   without ";1". Its cut names (30 characters, directories too) keep a path
//   below level 9 at 250 or less, so its path rule never comes first there.
// - Joliet: UCS-2 identifiers of at most 64 characters (the Joliet standard's
//   128 bytes); -joliet-long is the writers' extension to 103. The standard
//   sets no path limit, but xorriso does ("path length is larger than 240"):
//   it leaves out of the Joliet tree every entry whose path takes more than
//   240 bytes, a directory with everything below it, where a path counts one
//   byte for the root and, for each component, one for its separator and two
//   a UTF-16 unit of its name as recorded (cut to 64, a file's extension
//   kept and its dot not counted). Measured on its images: R*64/S*53/x (240)
//   is kept and R*64/S*54/x (242) left out; directories of 240 kept, of 241
//   left out; a file of 69 units with ".yaml" counted as 65; on /usr/lib
//   every one of the 2,526 entries it left out, and none else. With
//   -joliet-long it kept paths of 521 characters; genisoimage has no such
//   limit.
// - Rock Ridge (RRIP): the NM entry holds any POSIX name, and a POSIX name
//   holds NAME_MAX (255) bytes.
// - UDF (ECMA-167 1/7.2.12 and OSTA UDF 2.60 2.1.1, 2.1.5.3): an identifier of
//   at most 255 bytes of OSTA CS0, one of them the compression id; a path of
//   at most 1023 bytes.
constexpr FormatRule kFormatRules[] = {
    {"iso9660-1", 8, 3, kNoLimit, 8, 8, 255, kOneExtentBytes, DiscFormat::Iso9660Level1,
     NameScheme::DCharacters, LengthUnit::Characters},
    {"iso9660-2", kNoLimit, kNoLimit, 30, 31, 8, 255, kOneExtentBytes, DiscFormat::Iso9660Level2,
     NameScheme::DCharacters, LengthUnit::Characters},
    {"iso9660-3", kNoLimit, kNoLimit, 30, 31, 8, 255, kNoLimit, DiscFormat::Iso9660Level3,
     NameScheme::DCharacters, LengthUnit::Characters},
    {"joliet", kNoLimit, kNoLimit, 64, 64, kNoLimit, 240, kOneExtentBytes, DiscFormat::Joliet,
     NameScheme::Ucs2, LengthUnit::Utf16Units},
    {"joliet-long", kNoLimit, kNoLimit, 103, 103, kNoLimit, kNoLimit, kOneExtentBytes,
     DiscFormat::JolietLong, NameScheme::Ucs2, LengthUnit::Utf16Units},
    {"rockridge", kNoLimit, kNoLimit, 255, 255, kNoLimit, kNoLimit, kOneExtentBytes,
     DiscFormat::RockRidge, NameScheme::Bytes, LengthUnit::Bytes},
    // CS0's 255 bytes are 254 characters of 8 bits or 127 of 16 bits; the
    // row gives the 8-bit figure and checkEntryName the 16-bit one.
    {"udf", kNoLimit, kNoLimit, 254, 254, kNoLimit, 1023, kNoLimit, DiscFormat::Udf,
     NameScheme::Cs0, LengthUnit::Characters},
};

constexpr std::uint64_t kUdfMaxWideUnits = 127;
constexpr char32_t kLastOneByteCs0 = 0xFF;

// Reads the character at s[i]. Overlong forms, surrogates and values past
// U+10FFFF are not valid UTF-8, so their first byte is taken alone.
NameChar readChar(std::string_view s, std::size_t i) {
  char32_t value = 0;
  const std::size_t size = decodeUtf8(s, i, value);
  if (size == 0) return {static_cast<unsigned char>(s[i]), i, 1, true};
  return {value, i, size, false};
}

void readCharsInto(std::string_view s, std::vector<NameChar>& chars) {
  // At most one character per byte: sized once, cut to what was read.
  chars.resize(s.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const auto b = static_cast<unsigned char>(s[i]);
    chars[n] = b < 0x80 ? NameChar{b, i, 1, false} : readChar(s, i);
    i += chars[n].size;
  }
  chars.resize(n);
}

std::vector<NameChar> readChars(std::string_view s) {
  std::vector<NameChar> chars;
  chars.reserve(s.size());
  readCharsInto(s, chars);
  return chars;
}

// The characters of a name that is ASCII throughout, read from its bytes:
// each byte is one character. Stands in for the decoded characters where
// most names are ASCII and every character of them is looked at.
class AsciiChars {
 public:
  explicit AsciiChars(std::string_view bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  NameChar operator[](std::size_t i) const {
    return {static_cast<unsigned char>(bytes_[i]), i, 1, false};
  }

 private:
  std::string_view bytes_;
};

std::uint64_t utf16Units(const NameChar& c) {
  return !c.invalidByte && c.value > 0xFFFF ? 2 : 1;
}

bool isDCharacter(const NameChar& c) {
  if (c.invalidByte) return false;
  return (c.value >= 'A' && c.value <= 'Z') || (c.value >= '0' && c.value <= '9') || c.value == '_';
}

// Joliet records UCS-2, so a character beyond U+FFFF has no place in it, and
// a byte that is not UTF-8 has no character to record.
bool allowedInJoliet(const NameChar& c) {
  return !c.invalidByte && !jolietReplacesCharacter(c.value);
}

bool allowedInRockRidge(const NameChar& c) {
  return c.invalidByte || (c.value != 0 && c.value != '/');
}

// CS0 is Unicode: a byte that is not UTF-8 has no character to record.
// genisoimage, the UDF writer, also replaces what Joliet replaces (control
// characters, * : ; ? backslash) and DEL with '_', and ends a name before a
// character past U+FFFF: measured on its images.
bool allowedInUdf(const NameChar& c) {
  return allowedInJoliet(c) && c.value != 0x7F;
}

// Where genisoimage ends a UDF name: before its first character past
// U+FFFF, or at its end.
std::size_t udfNameEnd(const std::vector<NameChar>& chars) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!chars[i].invalidByte && chars[i].value > 0xFFFF) return i;
  }
  return chars.size();
}

// Where the extension of a d-character file name starts: after its last dot,
// which the writers take as the separator. Returns chars.size() when the name
// has no dot.
template <typename Chars>
std::size_t lastDot(const Chars& chars) {
  for (std::size_t i = chars.size(); i > 0; --i) {
    if (!chars[i - 1].invalidByte && chars[i - 1].value == '.') return i - 1;
  }
  return chars.size();
}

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

// The dot xorriso keeps in the identifier of a name of `kind` at `rule`'s
// level (see recordedName), or chars.size() when it keeps none: the
// extension dot, of a directory name too; not a file name's final dot at
// levels 2 and 3, which it replaces.
template <typename Chars>
std::size_t recordedDot(const FormatRule& rule, EntryKind kind, const Chars& chars) {
  const std::size_t dot = extensionDot(rule, chars);
  if (kind == EntryKind::FileEntry && rule.maxFileBase == kNoLimit && dot > 0 &&
      dot + 1 == chars.size())
    return chars.size();
  return dot;
}

Finding tooLong(NamePart part, LengthUnit unit, std::uint64_t limit, std::uint64_t length) {
  Finding f{FindingKind::TooLong};
  f.part = part;
  f.unit = unit;
  f.limit = limit;
  f.length = length;
  return f;
}

// Adds one CharacterNotAllowed finding for the characters for which
// `allowed(index)` is false: the first of them and how many there are.
template <typename Chars, typename Allowed>
void addCharacterFinding(const Chars& chars, Allowed allowed, std::vector<Finding>& findings) {
  Finding f{FindingKind::CharacterNotAllowed};
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (allowed(i)) continue;
    if (f.count == 0) {
      f.character = chars[i].value;
      f.invalidByte = chars[i].invalidByte;
      f.offset = chars[i].offset;
    }
    ++f.count;
  }
  if (f.count > 0) findings.push_back(f);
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

void checkUdfName(const FormatRule& rule, const std::vector<NameChar>& chars,
                  std::vector<Finding>& findings) {
  // CS0 records every character in 8 bits when all fit, else every one in 16.
  bool narrow = true;
  std::uint64_t units = 0;
  for (const NameChar& c : chars) {
    if (!c.invalidByte && c.value > kLastOneByteCs0) narrow = false;
    units += utf16Units(c);
  }
  if (narrow && chars.size() > rule.maxFileName)
    findings.push_back(
        tooLong(NamePart::Whole, LengthUnit::Characters, rule.maxFileName, chars.size()));
  if (!narrow && units > kUdfMaxWideUnits)
    findings.push_back(tooLong(NamePart::Whole, LengthUnit::Utf16Units, kUdfMaxWideUnits, units));
  addCharacterFinding(
      chars, [&](std::size_t i) { return allowedInUdf(chars[i]); }, findings);
}

// Simple case folding for the scripts names on discs are most often written
// in: Basic Latin, Latin-1, Latin Extended-A, and the basic Greek and Cyrillic
// letters. Characters elsewhere are compared as they are, which may miss a
// clash but never invents one.
char32_t foldLatin(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c == 0xB5) return 0x3BC;  // MICRO SIGN folds to Greek small mu
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c < 0x100 || c > 0x17F) return c;
  if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;  // no simple fold
  if (c == 0x178) return 0xFF;
  if (c == 0x17F) return 's';
  // Latin Extended-A pairs an upper-case letter with the next code point,
  // from an even one before U+0138 and from U+014A, from an odd one between.
  const bool evenUpper = (c < 0x138) || (c >= 0x14A && c < 0x178);
  if (evenUpper) return (c % 2 == 0) ? c + 1 : c;
  return (c % 2 == 1) ? c + 1 : c;
}

char32_t foldGreekCyrillic(char32_t c) {
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c == 0x3C2) return 0x3C3;  // final sigma folds to sigma
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c % 2 == 0) ? c + 1 : c;
  if (c == 0x4C0) return 0x4CF;
  if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 1) ? c + 1 : c;
  return c;
}

char32_t foldCase(char32_t c) {
  return c < 0x180 ? foldLatin(c) : foldGreekCyrillic(c);
}

// How a writer divides `limit` characters between a base name and an
// extension that do not fit together: the extension keeps what it has while
// it is three characters or fewer, else it keeps at least three and at most
// what the base name leaves; the base name gets the rest. Returns the lengths
// to keep, or the lengths themselves when they fit.
std::pair<std::size_t, std::size_t> divideLimit(std::size_t base, std::size_t extension,
                                                std::size_t limit) {
  if (base + extension <= limit) return {base, extension};
  std::size_t keepExtension = extension;
  if (extension > 3) keepExtension = base + 3 < limit ? limit - base : 3;
  return {limit - keepExtension, keepExtension};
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

// The ISO 9660 level of a d-character format.
int isoLevel(DiscFormat format) {
  return format == DiscFormat::Iso9660Level1 ? 1 : format == DiscFormat::Iso9660Level2 ? 2 : 3;
}

// Whether `writer` records the character `c` in a Joliet name as it is.
bool keptInJoliet(Writer writer, const NameChar& c) {
  return allowedInJoliet(c) && !(c.value == 0x7F && jolietReplacesDel(writer));
}

// Where `writer` ends a Joliet name: before its first character past
// U+FFFF where it stops there, else at its end.
std::size_t jolietNameEnd(Writer writer, const std::vector<NameChar>& chars) {
  return jolietEndsBeforeWideCharacter(writer) ? udfNameEnd(chars) : chars.size();
}

// The key of a Joliet name: folded, since Windows reads Joliet without regard
// to case; a character Joliet cannot hold becomes the underscore, as the
// writers map it; cut as the writer cuts, xorriso keeping the extension
// where there is one and not counting the dot (see the writer comparison
// test), genisoimage keeping the first units.
void jolietKey(const FormatRule& rule, Writer writer, EntryKind kind,
               const std::vector<NameChar>& chars, std::string& key, bool fold = true) {
  thread_local std::vector<char32_t> mapped;
  mapped.clear();
  const std::size_t end = jolietNameEnd(writer, chars);
  mapped.reserve(end);
  for (std::size_t i = 0; i < end; ++i) {
    const NameChar& c = chars[i];
    mapped.push_back(keptInJoliet(writer, c) ? (fold ? foldCase(c.value) : c.value) : U'_');
  }
  const std::size_t limit = rule.maxFileName;
  std::size_t dot = mapped.size();
  if (kind == EntryKind::FileEntry && jolietKeepsExtension(writer)) {
    const auto found = std::find(mapped.rbegin(), mapped.rend(), U'.');
    if (found != mapped.rend()) dot = static_cast<std::size_t>(mapped.rend() - found) - 1;
  }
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

// UDF tells case apart on the medium, so there only names genisoimage
// records alike (characters replaced, cut to the limit or before a
// character past U+FFFF) meet; Windows reads it without regard to case, so
// the key is folded (recordedName gives it unfolded).
std::string udfKey(std::string_view name, const std::vector<NameChar>& chars, bool fold = true) {
  const std::size_t count = udfNameEnd(chars);
  bool narrow = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (!chars[i].invalidByte && chars[i].value > kLastOneByteCs0) narrow = false;
  }
  std::string key;
  key.reserve(name.size());
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const NameChar& c = chars[i];
    used += narrow ? 1 : utf16Units(c);
    if (used > (narrow ? formatRule(DiscFormat::Udf).maxFileName : kUdfMaxWideUnits)) break;
    if (c.invalidByte) {
      key.push_back(name[c.offset]);
    } else if (!allowedInUdf(c)) {
      key.push_back('_');
    } else {
      appendUtf8(key, fold ? foldCase(c.value) : c.value);
    }
  }
  return key;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The length of one path component of `kind` as the format records it.
std::uint64_t charsLength(const FormatRule& rule, EntryKind kind,
                          const std::vector<NameChar>& chars) {
  const NameScheme scheme = rule.scheme;
  if (scheme == NameScheme::DCharacters) return recordedIdentifierLength(rule, kind, chars);
  std::uint64_t units = 0;
  bool narrow = true;
  for (const NameChar& c : chars) {
    units += utf16Units(c);
    if (!c.invalidByte && c.value > kLastOneByteCs0) narrow = false;
  }
  if (scheme == NameScheme::Ucs2) {
    // Two bytes a unit of the name as recorded: cut to the longest name, but
    // a file's extension is kept and its dot not counted (a name of 69 with
    // ".yaml" is recorded with 65, as xorriso's path limit counts it).
    const std::uint64_t limit = rule.maxFileName;
    std::size_t dot = chars.size();
    if (kind == EntryKind::FileEntry) {
      for (std::size_t i = chars.size(); i > 0; --i) {
        if (!chars[i - 1].invalidByte && chars[i - 1].value == '.') {
          dot = i - 1;
          break;
        }
      }
    }
    if (dot + 1 >= chars.size()) return 2 * std::min(units, limit);
    return 2 * (std::min(units - 1, limit) + 1);
  }
  return narrow ? chars.size() : 2 * units;
}

std::uint64_t componentLength(const FormatRule& rule, EntryKind kind, std::string_view component) {
  if (rule.scheme == NameScheme::Bytes) return component.size();
  return charsLength(rule, kind, readChars(component));
}

struct MediumRow {
  Medium medium;
  std::string_view name;
  std::uint64_t sectors;
};

constexpr MediumRow kMedia[] = {
    {Medium::Cd74, "cd74", 333000},   {Medium::Cd80, "cd80", 360000},
    {Medium::Dvd5, "dvd5", 2295104},  {Medium::Dvd9, "dvd9", 4173824},
    {Medium::Bd25, "bd25", 12219392}, {Medium::Bd50, "bd50", 24438784},
};

}  // namespace

const FormatRule& formatRule(DiscFormat format) {
  return kFormatRules[static_cast<std::size_t>(format)];
}

bool sameNameRules(DiscFormat a, DiscFormat b) {
  const FormatRule& x = formatRule(a);
  const FormatRule& y = formatRule(b);
  return x.maxFileBase == y.maxFileBase && x.maxFileExtension == y.maxFileExtension &&
         x.maxFileName == y.maxFileName && x.maxDirectoryName == y.maxDirectoryName &&
         x.maxDepth == y.maxDepth && x.maxPathLength == y.maxPathLength && x.scheme == y.scheme &&
         x.nameUnit == y.nameUnit;
}

std::string_view formatName(DiscFormat format) {
  return formatRule(format).name;
}

std::optional<DiscFormat> parseFormatName(std::string_view name) {
  for (const FormatRule& rule : kFormatRules) {
    if (rule.name == name) return rule.format;
  }
  return std::nullopt;
}

void decodeName(std::string_view name, DecodedName& out) {
  out.bytes = name;
  readCharsInto(name, out.chars);
  out.ascii = out.chars.size() == name.size() &&
              std::none_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; });
}

std::vector<Finding> checkEntryName(DiscFormat format, EntryKind kind, std::string_view name) {
  DecodedName decoded;
  decodeName(name, decoded);
  std::vector<Finding> findings;
  appendEntryNameFindings(format, kind, decoded, findings);
  return findings;
}

void appendEntryNameFindings(DiscFormat format, EntryKind kind, const DecodedName& name,
                             std::vector<Finding>& findings) {
  const FormatRule& rule = formatRule(format);
  const std::vector<NameChar>& chars = name.chars;
  switch (rule.scheme) {
    case NameScheme::DCharacters:
      if (name.ascii) {
        checkDCharacterName(rule, kind, AsciiChars(name.bytes), findings);
      } else {
        checkDCharacterName(rule, kind, chars, findings);
      }
      break;
    case NameScheme::Ucs2: {
      std::uint64_t units = 0;
      for (const NameChar& c : chars)
        units += utf16Units(c);
      if (units > rule.maxFileName)
        findings.push_back(tooLong(NamePart::Whole, rule.nameUnit, rule.maxFileName, units));
      addCharacterFinding(
          chars, [&](std::size_t i) { return allowedInJoliet(chars[i]); }, findings);
      break;
    }
    case NameScheme::Bytes:
      if (name.bytes.size() > rule.maxFileName)
        findings.push_back(
            tooLong(NamePart::Whole, rule.nameUnit, rule.maxFileName, name.bytes.size()));
      addCharacterFinding(
          chars, [&](std::size_t i) { return allowedInRockRidge(chars[i]); }, findings);
      break;
    case NameScheme::Cs0:
      checkUdfName(rule, chars, findings);
      break;
  }
}

std::optional<Finding> checkDepth(DiscFormat format, std::uint64_t level) {
  const FormatRule& rule = formatRule(format);
  if (level <= rule.maxDepth) return std::nullopt;
  Finding f{FindingKind::TooDeep};
  f.unit = LengthUnit::Levels;
  f.limit = rule.maxDepth;
  f.length = level;
  return f;
}

// What a path counts besides its components and the separators between
// them: Joliet's one byte for the root and one for the separator after it.
constexpr std::uint64_t kJolietRootBytes = 2;

std::uint64_t pathLength(DiscFormat format, EntryKind kind, std::string_view path) {
  const FormatRule& rule = formatRule(format);
  std::uint64_t length = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view component =
        path.substr(start, last ? std::string_view::npos : slash - start);
    // Every component but the last is a directory.
    const EntryKind componentKind = last ? kind : EntryKind::DirectoryEntry;
    length = saturatingAdd(length, componentLength(rule, componentKind, component));
    if (last) break;
    length = saturatingAdd(length, 1);
    start = slash + 1;
  }
  if (rule.scheme == NameScheme::Ucs2) length = saturatingAdd(length, kJolietRootBytes);
  return length;
}

std::uint64_t pathLength(DiscFormat format, std::string_view path) {
  return pathLength(format, EntryKind::DirectoryEntry, path);
}

std::uint64_t nameLength(DiscFormat format, EntryKind kind, const DecodedName& name) {
  const FormatRule& rule = formatRule(format);
  switch (rule.scheme) {
    case NameScheme::DCharacters:
      if (name.ascii) return recordedIdentifierLength(rule, kind, AsciiChars(name.bytes));
      return recordedIdentifierLength(rule, kind, name.chars);
    case NameScheme::Bytes:
      return name.bytes.size();
    case NameScheme::Ucs2:
    case NameScheme::Cs0:
      break;
  }
  return charsLength(rule, kind, name.chars);
}

std::uint64_t nameLength(DiscFormat format, const DecodedName& name) {
  return nameLength(format, EntryKind::DirectoryEntry, name);
}

std::uint64_t maxPathLength(DiscFormat format, EntryKind kind) {
  static_cast<void>(kind);  // the same for both, as measured
  return formatRule(format).maxPathLength;
}

LengthUnit pathLengthUnit(DiscFormat format) {
  switch (formatRule(format).scheme) {
    case NameScheme::DCharacters:
      return LengthUnit::Characters;
    case NameScheme::Ucs2:
    case NameScheme::Bytes:
    case NameScheme::Cs0:
      return LengthUnit::Bytes;
  }
  return LengthUnit::Bytes;
}

std::optional<Finding> checkPathLength(DiscFormat format, EntryKind kind, std::string_view path) {
  const std::uint64_t limit = maxPathLength(format, kind);
  if (limit == kNoLimit) return std::nullopt;
  const std::uint64_t length = pathLength(format, kind, path);
  if (length <= limit) return std::nullopt;
  Finding f{FindingKind::PathTooLong};
  f.unit = pathLengthUnit(format);
  f.limit = limit;
  f.length = length;
  return f;
}

std::optional<Finding> checkFileSize(DiscFormat format, std::uint64_t size, bool multiExtent,
                                     std::uint64_t oneExtent) {
  const FormatRule& rule = formatRule(format);
  std::uint64_t limit = std::min(rule.maxFileSize, oneExtent);
  if (rule.scheme == NameScheme::Cs0) limit = rule.maxFileSize;
  if (rule.scheme == NameScheme::Ucs2 || rule.scheme == NameScheme::Bytes ||
      format == DiscFormat::Iso9660Level3)
    limit = multiExtent ? kNoLimit : oneExtent;
  if (size <= limit) return std::nullopt;
  Finding f{FindingKind::FileTooLarge};
  f.unit = LengthUnit::Bytes;
  f.limit = limit;
  f.length = size;
  return f;
}

std::optional<Finding> checkWindowsName(DiscFormat format, std::string_view name) {
  const NameScheme scheme = formatRule(format).scheme;
  if (scheme != NameScheme::Ucs2 && scheme != NameScheme::Cs0) return std::nullopt;
  // genisoimage replaces in UDF what the Joliet writers replace.
  const WindowsNameTrouble t = windowsNameTrouble(name, /*jolietReplaces=*/true);
  if (t.what == WindowsTrouble::None) return std::nullopt;
  Finding f{FindingKind::WindowsName};
  f.trouble = t.what;
  f.character = t.character;
  return f;
}

std::string recordedName(Writer writer, DiscFormat format, EntryKind kind, std::string_view name) {
  const FormatRule& rule = formatRule(format);
  DecodedName decoded;
  decodeName(name, decoded);
  std::string out;
  switch (rule.scheme) {
    case NameScheme::DCharacters: {
      if (mapsIsoNamesByByte(writer)) return genisoimageIsoName(isoLevel(format), kind, name);
      // The key, as xorriso records it; but at levels 2 and 3 it records a
      // file name's final dot as '_' ("end." is END_.).
      if (rule.maxFileBase == kNoLimit && kind == EntryKind::FileEntry && name.size() > 1 &&
          name.back() == '.') {
        std::string changed(name);
        changed.back() = '_';
        decodeName(changed, decoded);
        clashKeyInto(writer, format, kind, decoded, out);
        return out;
      }
      clashKeyInto(writer, format, kind, decoded, out);
      return out;
    }
    case NameScheme::Ucs2:
      jolietNameInto(writer, format, kind, decoded, out);
      return out;
    case NameScheme::Bytes:
      return std::string(name);
    case NameScheme::Cs0:
      return udfKey(name, decoded.chars, /*fold=*/false);
  }
  return std::string(name);
}

std::vector<NameChar> replacedCharacters(Writer writer, DiscFormat format, EntryKind kind,
                                         std::string_view name) {
  const FormatRule& rule = formatRule(format);
  const std::vector<NameChar> chars = readChars(name);
  const bool byBytes = rule.scheme == NameScheme::DCharacters && mapsIsoNamesByByte(writer);
  const std::size_t dot =
      rule.scheme == NameScheme::DCharacters ? recordedDot(rule, kind, chars) : chars.size();
  const GenisoimageReplacedBytes byteReplaced(byBytes ? name : std::string_view());
  std::vector<NameChar> replaced;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const NameChar& c = chars[i];
    bool kept = true;
    switch (rule.scheme) {
      case NameScheme::DCharacters:
        if (byBytes) {
          kept = !byteReplaced.at(c.offset);
          break;
        }
        kept = i == dot || isDCharacter(c) || (!c.invalidByte && c.value >= 'a' && c.value <= 'z');
        break;
      case NameScheme::Ucs2:
        kept = keptInJoliet(writer, c);
        break;
      case NameScheme::Bytes:
        kept = allowedInRockRidge(c);
        break;
      case NameScheme::Cs0:
        kept = allowedInUdf(c);
        break;
    }
    if (kept) continue;
    const bool seen = std::any_of(replaced.begin(), replaced.end(), [&](const NameChar& r) {
      return r.invalidByte == c.invalidByte && r.value == c.value;
    });
    if (!seen) replaced.push_back(c);
  }
  return replaced;
}

namespace {

// Whether a d-character name holds a character other than a-z that the
// level replaces: checked for every name only upper-cased, most of them
// ASCII.
template <typename Chars>
bool replacesDCharacters(const FormatRule& rule, EntryKind kind, const Chars& chars) {
  const std::size_t dot = recordedDot(rule, kind, chars);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const NameChar c = chars[i];
    if (i != dot && !isDCharacter(c) && !(!c.invalidByte && c.value >= 'a' && c.value <= 'z'))
      return true;
  }
  return false;
}

}  // namespace

bool replacesCharacters(Writer writer, DiscFormat format, EntryKind kind, std::string_view name) {
  const FormatRule& rule = formatRule(format);
  // At the ISO 9660 levels, with no character read where none is needed.
  if (rule.scheme == NameScheme::DCharacters && mapsIsoNamesByByte(writer)) {
    const GenisoimageReplacedBytes replaced(name);
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (replaced.at(i)) return true;
    }
    return false;
  }
  if (rule.scheme == NameScheme::DCharacters &&
      std::none_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; }))
    return replacesDCharacters(rule, kind, AsciiChars(name));
  return !replacedCharacters(writer, format, kind, name).empty();
}

void appendWriterNameFindings(Writer writer, DiscFormat format, EntryKind kind,
                              const DecodedName& name, std::vector<Finding>& found) {
  if (formatRule(format).scheme != NameScheme::DCharacters || !mapsIsoNamesByByte(writer)) return;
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
  if (!has(FindingKind::CharacterNotAllowed) &&
      replacesCharacters(writer, format, kind, name.bytes)) {
    const std::vector<NameChar> replaced = replacedCharacters(writer, format, kind, name.bytes);
    Finding f{FindingKind::CharacterNotAllowed};
    f.character = replaced.front().value;
    f.invalidByte = replaced.front().invalidByte;
    f.offset = replaced.front().offset;
    f.count = replaced.size();
    found.push_back(f);
  }
}

std::string clashKey(Writer writer, DiscFormat format, EntryKind kind, std::string_view name) {
  DecodedName decoded;
  decodeName(name, decoded);
  std::string key;
  clashKeyInto(writer, format, kind, decoded, key);
  return key;
}

void clashKeyInto(Writer writer, DiscFormat format, EntryKind kind, const DecodedName& name,
                  std::string& key) {
  const FormatRule& rule = formatRule(format);
  key.clear();
  switch (rule.scheme) {
    case NameScheme::DCharacters:
      if (mapsIsoNamesByByte(writer)) {
        key = genisoimageIsoName(isoLevel(format), kind, name.bytes);
      } else if (name.ascii) {
        dCharacterKey(rule, kind, AsciiChars(name.bytes), key);
      } else {
        dCharacterKey(rule, kind, name.chars, key);
      }
      return;
    case NameScheme::Ucs2:
      jolietKey(rule, writer, kind, name.chars, key);
      return;
    case NameScheme::Bytes:
      key.assign(name.bytes);
      return;
    case NameScheme::Cs0:
      key.assign(udfKey(name.bytes, name.chars));
      return;
  }
  key.assign(name.bytes);
}

void jolietNameInto(Writer writer, DiscFormat format, EntryKind kind, const DecodedName& name,
                    std::string& out) {
  out.clear();
  jolietKey(formatRule(format), writer, kind, name.chars, out, /*fold=*/false);
}

std::vector<std::pair<std::size_t, Finding>> findClashes(
    Writer writer, DiscFormat format, const std::vector<DirectoryEntryName>& entries) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  std::map<std::string_view, std::vector<std::size_t>> byKey;
  for (const DirectoryEntryName& e : entries)
    keys.push_back(clashKey(writer, format, e.kind, e.name));
  for (std::size_t i = 0; i < keys.size(); ++i)
    byKey[keys[i]].push_back(i);
  std::vector<std::pair<std::size_t, Finding>> clashes;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::vector<std::size_t>& group = byKey[keys[i]];
    if (group.size() < 2) continue;
    Finding f{FindingKind::Clash};
    f.other = group[0] == i ? group[1] : group[0];
    clashes.emplace_back(i, f);
  }
  return clashes;
}

std::string_view mediumName(Medium medium) {
  return kMedia[static_cast<std::size_t>(medium)].name;
}

std::optional<Medium> parseMediumName(std::string_view name) {
  for (const MediumRow& row : kMedia) {
    if (row.name == name) return row.medium;
  }
  return std::nullopt;
}

std::uint64_t mediumSectors(Medium medium) {
  return kMedia[static_cast<std::size_t>(medium)].sectors;
}

std::uint64_t fileSectors(std::uint64_t size) {
  return size / kSectorSize + (size % kSectorSize != 0 ? 1 : 0);
}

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

}  // namespace nmguard
