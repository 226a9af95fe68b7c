// What each disc format does to a tree: the table of the name, depth, path
// and file size limits of the ISO 9660 levels, Joliet, Rock Ridge and UDF,
// and the one place that hands a name to its format's unit (iso9660.h,
// joliet.h, rockridge.h, udf.h) to be checked, measured, recorded and told
// apart. Pure functions on names as the file system gives them (UTF-8
// bytes, possibly invalid).
#ifndef NMGUARD_RULES_DISC_FORMATS_H_
#define NMGUARD_RULES_DISC_FORMATS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/name_chars.h"
#include "rules/name_rules.h"
#include "rules/windows_names.h"

namespace nmguard {

// The program that writes the image (rules/writers.h): the names of some
// formats are its own.
enum class Writer;

enum class DiscFormat {
  Iso9660Level1,
  Iso9660Level2,
  Iso9660Level3,
  Joliet,
  JolietLong,
  RockRidge,
  Udf
};

inline constexpr DiscFormat kAllDiscFormats[] = {
    DiscFormat::Iso9660Level1, DiscFormat::Iso9660Level2, DiscFormat::Iso9660Level3,
    DiscFormat::Joliet,        DiscFormat::JolietLong,    DiscFormat::RockRidge,
    DiscFormat::Udf,
};

// How a format spells and measures names.
enum class NameScheme {
  DCharacters,  // upper-case letters, digits and underscore; one dot in file names
  Ucs2,         // Joliet: UCS-2 less the control characters and * / : ; ? backslash
  Bytes,        // Rock Ridge: any byte but NUL and slash
  Cs0,          // UDF: Unicode in 8 or 16 bits a character; genisoimage replaces
                // what Joliet replaces and ends a name before a character past U+FFFF
};

// The unit a length is given in.
enum class LengthUnit {
  Characters,  // one per Unicode character; a byte that is not valid UTF-8 is one
  Utf16Units,  // one per UTF-16 code unit; a byte that is not valid UTF-8 is one
  Bytes,
  Levels,  // directory levels, the root being level 1
};

// Marks a limit that the format does not have.
inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

// The largest file one ISO 9660 extent holds: 4 GiB - 1 bytes, its length
// being a 32-bit field (ECMA-119 9.1.4, 12.1). Files of levels 1 and 2 are
// recorded in one extent; level 3 may chain extents.
inline constexpr std::uint64_t kOneExtentBytes = 0xFFFFFFFFU;

// One row of the format table. File name limits of the ISO 9660 levels apply
// to the base name and extension without their dot.
struct FormatRule {
  std::string_view name;           // as given on the command line
  std::uint64_t maxFileBase;       // kNoLimit unless the base name has a limit of its own
  std::uint64_t maxFileExtension;  // kNoLimit unless the extension has a limit of its own
  std::uint64_t maxFileName;       // the whole file name (base and extension for d-characters)
  std::uint64_t maxDirectoryName;
  std::uint64_t maxDepth;       // in levels, the root being level 1
  std::uint64_t maxPathLength;  // in nameUnit for d-characters, bytes otherwise
  std::uint64_t maxFileSize;    // in bytes; see checkFileSize for Joliet and Rock Ridge
  DiscFormat format;
  NameScheme scheme;
  LengthUnit nameUnit;  // the unit of the name limits
};

// Returns the table row of `format`.
const FormatRule& formatRule(DiscFormat format);

// Returns true for an ISO 9660 level, whose names are d-characters.
bool isIsoLevel(DiscFormat format);

// Returns true for a format whose names Windows shows as they are recorded
// (Joliet, Joliet-long, UDF), reading them without regard to case.
bool windowsShowsNames(DiscFormat format);

// Returns true when `a` and `b` hold exactly the same names, depths and paths
// and tell the same names apart: their rows differ in the file size at most.
bool sameNameRules(DiscFormat a, DiscFormat b);

// Returns the format's command-line name, e.g. "iso9660-1" or "joliet-long".
std::string_view formatName(DiscFormat format);

// Returns the format whose command-line name is `name`, in any case of its
// letters, or nothing.
std::optional<DiscFormat> parseFormatName(std::string_view name);

// Why a format cannot hold an entry as it is.
enum class FindingKind {
  TooLong,
  CharacterNotAllowed,
  TooDeep,
  PathTooLong,
  FileTooLarge,
  Clash,
  // A link recorded as a link, which only Rock Ridge holds; also a FIFO,
  // socket or device that the writer leaves out of the format's tree.
  SymbolicLink,
  WindowsName,  // recorded as it is, but Windows cannot open or keep the name
};

// Which part of a name a TooLong finding is about.
enum class NamePart { Whole, Base, Extension };

struct Finding {
  FindingKind kind;
  NamePart part = NamePart::Whole;      // TooLong only
  LengthUnit unit = LengthUnit::Bytes;  // of limit and length
  std::uint64_t limit = 0;              // the largest allowed value
  std::uint64_t length = 0;             // the entry's value
  // CharacterNotAllowed: the first character not allowed, as a code point, or
  // as the byte value when `invalidByte` is set (a byte that is not valid
  // UTF-8); its byte offset in the name, and how many characters of the name
  // are not allowed in all.
  char32_t character = 0;
  bool invalidByte = false;
  std::size_t offset = 0;
  std::size_t count = 0;
  // Clash: the index of the other entry in the list given to findClashes.
  std::size_t other = 0;
  // WindowsName: what Windows trips on, and for a character, `character`.
  WindowsTrouble trouble = WindowsTrouble::None;
};

// Returns a TooLong finding of `part`.
inline Finding tooLong(NamePart part, LengthUnit unit, std::uint64_t limit, std::uint64_t length) {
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

// How a writer divides `limit` characters between a base name and an
// extension that do not fit together: the extension keeps what it has while
// it is three characters or fewer, else it keeps at least three and at most
// what the base name leaves; the base name gets the rest. Returns the lengths
// to keep, or the lengths themselves when they fit.
std::pair<std::size_t, std::size_t> divideLimit(std::size_t base, std::size_t extension,
                                                std::size_t limit);

// Returns what keeps `format` from holding the name `name` of an entry of
// `kind` as it is: at most one TooLong finding per part and at most one
// CharacterNotAllowed finding. Empty when the name is fine. The name is one
// path component; the caller never passes "." or "..".
std::vector<Finding> checkEntryName(DiscFormat format, EntryKind kind, std::string_view name);

// Appends checkEntryName(format, kind, name.bytes) to `findings`.
void appendEntryNameFindings(DiscFormat format, EntryKind kind, const DecodedName& name,
                             std::vector<Finding>& findings);

// Returns a WindowsName finding when `format` records `name` as it is but
// Windows, reading the disc, cannot open or keep it (windowsNameTrouble):
// for Joliet, Joliet-long and UDF, whose names Windows shows. Characters
// that Joliet replaces anyway are not Windows trouble there.
std::optional<Finding> checkWindowsName(DiscFormat format, std::string_view name);

// Returns the name `name` of an entry of `kind` as `writer` records it in
// `format` where no clash renames it: for the ISO 9660 levels the
// identifier without ";1" (a file's with its dot), xorriso's (a
// directory's mapped and cut as a file name is, its extension dot kept, but
// without a dot when it has no extension) or genisoimage's
// (genisoimageIsoName); for Joliet the name with the characters it cannot
// hold replaced and cut, xorriso keeping a file's extension, genisoimage
// not, and ending the name before a character past U+FFFF; for UDF the
// name as genisoimage records it (characters replaced as in Joliet, ended
// before a character past U+FFFF, cut); for Rock Ridge the name itself.
// UTF-8 but for Rock Ridge and UDF, which keep a byte that is not UTF-8 as
// it is.
std::string recordedName(Writer writer, DiscFormat format, EntryKind kind, std::string_view name);

// Returns the characters of the name `name` that `writer` records in
// `format` as another character (the underscore), or where it ends the name
// (UDF, and genisoimage's Joliet), each once, in the order they first
// appear: not the letters a-z, which the ISO 9660 levels upper-case, nor the
// dot that recordedName keeps. Both writers replace the same characters in
// a file's name as in a directory's, a final dot included.
std::vector<NameChar> replacedCharacters(Writer writer, DiscFormat format, std::string_view name);

// Returns true when replacedCharacters(writer, format, name) is not empty,
// without making it.
bool replacesCharacters(Writer writer, DiscFormat format, std::string_view name);

// Appends to `found`, the findings of checkEntryName on the name of an
// entry of `kind`, what they leave unsaid of how `writer` records it in
// `format`: genisoimage's byte-by-byte ISO 9660 identifiers
// (appendIsoWriterFindings) and the DEL it replaces in Joliet
// (appendJolietWriterFindings). Nothing for xorriso, whose names the check
// follows.
void appendWriterNameFindings(Writer writer, DiscFormat format, EntryKind kind,
                              const DecodedName& name, std::vector<Finding>& found);

// Returns a TooDeep finding when a directory at `level` (the root is level 1,
// its subdirectories level 2) is deeper than `format` allows.
std::optional<Finding> checkDepth(DiscFormat format, std::uint64_t level);

// Returns the length of `path` as `format` counts it: `path` is the path
// below the root of an entry of `kind`, its components joined by '/',
// without a leading '/'; every component but the last is a directory. Each
// component counts as nameLength does, each separator one: for the ISO 9660
// levels the recorded path (ECMA-119 6.8.2.1), bytes of the names for Rock
// Ridge, bytes of the 8- or 16-bit characters of each component for UDF.
// For Joliet, as xorriso counts it: two bytes a UTF-16 unit of each name as
// recorded (cut to the longest name, a file's extension kept and its dot
// not counted), and two bytes more for the root. The empty path (the
// root itself) is 0, but 2 for Joliet.
std::uint64_t pathLength(DiscFormat format, EntryKind kind, std::string_view path);

// Returns pathLength(format, DirectoryEntry, path): the length of a
// directory's path, to which a separator and nameLength of an entry in it
// add up to the entry's pathLength.
std::uint64_t pathLength(DiscFormat format, std::string_view path);

// Returns what the name `name` of an entry of `kind` adds to a path:
// pathLength(format, kind, name.bytes) of a single component, less Joliet's
// two bytes for the root. For
// the ISO 9660 levels that is the length of the identifier the name is
// recorded as, mapped and cut as clashKey does: a directory's name cut to
// the level's directory limit; a file's base name and extension as cut, the
// dot and ";1" (three characters more than those two).
std::uint64_t nameLength(DiscFormat format, EntryKind kind, const DecodedName& name);

// Returns nameLength(format, DirectoryEntry, name).
std::uint64_t nameLength(DiscFormat format, const DecodedName& name);

// Returns the longest path `format` holds for an entry of `kind`
// (kNoLimit when there is none).
std::uint64_t maxPathLength(DiscFormat format, EntryKind kind);

// Returns the unit in which a PathTooLong finding of `format` is given.
LengthUnit pathLengthUnit(DiscFormat format);

// Returns a PathTooLong finding when pathLength(format, kind, path) is over
// maxPathLength(format, kind).
std::optional<Finding> checkPathLength(DiscFormat format, EntryKind kind, std::string_view path);

// Returns a FileTooLarge finding when a file of `size` bytes is too large for
// `format`. Level 3, Joliet and Rock Ridge hold a file of 4 GiB or more only
// where `multiExtent` says that the image records it in several extents
// (ImagePlan::multiExtentFiles); levels 1 and 2 never do, UDF always does.
// One extent holds `oneExtent` bytes at most: kOneExtentBytes, or what the
// writer takes (largestOneExtentFile).
std::optional<Finding> checkFileSize(DiscFormat format, std::uint64_t size, bool multiExtent,
                                     std::uint64_t oneExtent = kOneExtentBytes);

// Returns the key under which `format`, written by `writer`, cannot tell two
// names in one directory apart: two entries clash when their keys are equal
// and their names differ. The key is a byte string meant for comparison
// only. At the ISO 9660 levels it is the identifier without ";1". Joliet's
// and UDF's keys are folded in case, since Windows reads them without
// regard to it: names whose recordedName differ are recorded both, and
// clash only for that reader.
std::string clashKey(Writer writer, DiscFormat format, EntryKind kind, std::string_view name);

// Puts clashKey(writer, format, kind, name.bytes) into `key`, replacing what
// it held.
void clashKeyInto(Writer writer, DiscFormat format, EntryKind kind, const DecodedName& name,
                  std::string& key);

// Puts into `out` the name `name` of an entry of `kind` as the Joliet tree
// of `format` (joliet or joliet-long) records it, in UTF-8: clashKey's
// Joliet key without the case folding.
void jolietNameInto(Writer writer, DiscFormat format, EntryKind kind, const DecodedName& name,
                    std::string& out);

// One entry of a directory, as findClashes takes it.
struct DirectoryEntryName {
  EntryKind kind;
  std::string_view name;
};

// Returns one Clash finding per entry of `entries` (the entries of one
// directory, names distinct) whose clashKey equals that of another entry; `other`
// is the index of the first other entry with that key. In the order of
// `entries`.
std::vector<std::pair<std::size_t, Finding>> findClashes(
    Writer writer, DiscFormat format, const std::vector<DirectoryEntryName>& entries);

}  // namespace nmguard

#endif  // NMGUARD_RULES_DISC_FORMATS_H_
