#include "rules/disc_formats.h"

#include <algorithm>
#include <map>
#include <utility>

#include "rules/case_folding.h"
#include "rules/iso9660.h"
#include "rules/joliet.h"
#include "rules/rockridge.h"
#include "rules/udf.h"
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

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The length of one path component of `kind` as the format records it.
std::uint64_t componentLength(const FormatRule& rule, EntryKind kind, std::string_view component) {
  switch (rule.scheme) {
    case NameScheme::DCharacters:
      return isoIdentifierLength(rule, kind, readChars(component));
    case NameScheme::Ucs2:
      return jolietComponentLength(rule, kind, readChars(component));
    case NameScheme::Bytes:
      return component.size();
    case NameScheme::Cs0:
      return udfComponentLength(readChars(component));
  }
  return component.size();
}

}  // namespace

const FormatRule& formatRule(DiscFormat format) {
  return kFormatRules[static_cast<std::size_t>(format)];
}

bool isIsoLevel(DiscFormat format) {
  return formatRule(format).scheme == NameScheme::DCharacters;
}

bool windowsShowsNames(DiscFormat format) {
  const NameScheme scheme = formatRule(format).scheme;
  return scheme == NameScheme::Ucs2 || scheme == NameScheme::Cs0;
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
    if (sameIgnoringAsciiCase(rule.name, name)) return rule.format;
  }
  return std::nullopt;
}

std::pair<std::size_t, std::size_t> divideLimit(std::size_t base, std::size_t extension,
                                                std::size_t limit) {
  if (base + extension <= limit) return {base, extension};
  std::size_t keepExtension = extension;
  if (extension > 3) keepExtension = base + 3 < limit ? limit - base : 3;
  return {limit - keepExtension, keepExtension};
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
  switch (rule.scheme) {
    case NameScheme::DCharacters:
      appendIsoNameFindings(rule, kind, name, findings);
      break;
    case NameScheme::Ucs2:
      appendJolietNameFindings(rule, name.chars, findings);
      break;
    case NameScheme::Bytes:
      appendRockRidgeNameFindings(rule, name, findings);
      break;
    case NameScheme::Cs0:
      appendUdfNameFindings(rule, name.chars, findings);
      break;
  }
}

void appendWriterNameFindings(Writer writer, DiscFormat format, EntryKind kind,
                              const DecodedName& name, std::vector<Finding>& found) {
  switch (formatRule(format).scheme) {
    case NameScheme::DCharacters:
      appendIsoWriterFindings(writer, format, kind, name, found);
      return;
    case NameScheme::Ucs2:
      appendJolietWriterFindings(writer, name.chars, found);
      return;
    case NameScheme::Bytes:
    case NameScheme::Cs0:
      return;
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
      return isoIdentifierLength(rule, kind, name);
    case NameScheme::Ucs2:
      return jolietComponentLength(rule, kind, name.chars);
    case NameScheme::Bytes:
      return name.bytes.size();
    case NameScheme::Cs0:
      return udfComponentLength(name.chars);
  }
  return name.bytes.size();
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
  if (!windowsShowsNames(format)) return std::nullopt;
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
  switch (rule.scheme) {
    case NameScheme::DCharacters:
      return isoRecordedName(writer, format, kind, name);
    case NameScheme::Ucs2: {
      DecodedName decoded;
      decodeName(name, decoded);
      std::string out;
      jolietNameInto(writer, format, kind, decoded, out);
      return out;
    }
    case NameScheme::Bytes:
      return std::string(name);
    case NameScheme::Cs0:
      return udfName(name, readChars(name), /*fold=*/false);
  }
  return std::string(name);
}

std::vector<NameChar> replacedCharacters(Writer writer, DiscFormat format, std::string_view name) {
  const FormatRule& rule = formatRule(format);
  const std::vector<NameChar> chars = readChars(name);
  const bool iso = rule.scheme == NameScheme::DCharacters;
  const IsoKeptCharacters isoKept(writer, format, iso ? name : std::string_view(),
                                  iso ? chars : std::vector<NameChar>());
  std::vector<NameChar> replaced;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const NameChar& c = chars[i];
    bool kept = true;
    switch (rule.scheme) {
      case NameScheme::DCharacters:
        kept = isoKept.kept(i, c);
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

bool replacesCharacters(Writer writer, DiscFormat format, std::string_view name) {
  if (formatRule(format).scheme == NameScheme::DCharacters)
    return isoReplacesCharacters(writer, format, name);
  return !replacedCharacters(writer, format, name).empty();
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
      appendIsoKey(writer, format, kind, name, key);
      return;
    case NameScheme::Ucs2:
      appendJolietName(rule, writer, kind, name.chars, key, /*fold=*/true);
      return;
    case NameScheme::Bytes:
      key.assign(name.bytes);
      return;
    case NameScheme::Cs0:
      key.assign(udfName(name.bytes, name.chars, /*fold=*/true));
      return;
  }
  key.assign(name.bytes);
}

void jolietNameInto(Writer writer, DiscFormat format, EntryKind kind, const DecodedName& name,
                    std::string& out) {
  out.clear();
  appendJolietName(formatRule(format), writer, kind, name.chars, out, /*fold=*/false);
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

}  // namespace nmguard
