// ISO 9660's names at levels 1 to 3: d-characters, a file's base name and
// extension, how the writers cut and record them, what clashes, and how long
// the recorded identifier is. The standard's limits are in the format table
// (rules/disc_formats.h); genisoimage's byte-by-byte identifiers in
// rules/genisoimage_iso.h. Pure.
#ifndef NMGUARD_RULES_ISO9660_H_
#define NMGUARD_RULES_ISO9660_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/disc_formats.h"
#include "rules/genisoimage_iso.h"
#include "rules/name_chars.h"

namespace nmguard {

// Returns true for a d-character: A-Z, 0-9 and the underscore.
bool isDCharacter(const NameChar& c);

// Returns the ISO 9660 level (1, 2 or 3) of a d-character format.
int isoLevel(DiscFormat format);

// Appends what keeps the level of `rule` from recording the name of an
// entry of `kind` as it is (see checkEntryName).
void appendIsoNameFindings(const FormatRule& rule, EntryKind kind, const DecodedName& name,
                           std::vector<Finding>& findings);

// Returns the length, in characters, of the identifier xorriso records the
// name as: a directory's cut to the level's limit; a file's base name and
// extension as cut, its dot and ";1".
std::uint64_t isoIdentifierLength(const FormatRule& rule, EntryKind kind, const DecodedName& name);
std::uint64_t isoIdentifierLength(const FormatRule& rule, EntryKind kind,
                                  const std::vector<NameChar>& chars);

// Puts the identifier `writer` records the name as, without ";1", into
// `key` (after what it holds): xorriso maps and cuts by character,
// genisoimage by byte.
void appendIsoKey(Writer writer, DiscFormat format, EntryKind kind, const DecodedName& name,
                  std::string& key);

// Returns the identifier as recordedName gives it: appendIsoKey's, which
// for xorriso holds a final dot at levels 2 and 3 as '_'.
std::string isoRecordedName(Writer writer, DiscFormat format, EntryKind kind,
                            std::string_view name);

// Which characters of one name `writer` records as they are (upper-casing
// a-z) at the level of `format`: the name is read once.
class IsoKeptCharacters {
 public:
  IsoKeptCharacters(Writer writer, DiscFormat format, std::string_view name,
                    const std::vector<NameChar>& chars);
  // Returns true when chars[i] is kept.
  bool kept(std::size_t i, const NameChar& c) const;

 private:
  bool byBytes_;
  std::size_t dot_;
  GenisoimageReplacedBytes bytes_;
};

// Returns true when `writer` records a character of the name other than
// a-z as another one at the level of `format`: without reading characters
// where the name's bytes tell.
bool isoReplacesCharacters(Writer writer, DiscFormat format, std::string_view name);

// Appends appendWriterNameFindings's findings at the ISO 9660 level of
// `format`: genisoimage maps and cuts a name byte by byte, so a name of few
// characters and many bytes is cut, a file name without a dot of 30
// characters loses one, and a leading dot is replaced; a TooLong finding in
// bytes (the limit being what it keeps) and a CharacterNotAllowed one where
// the check made none. Nothing for xorriso, whose names the check follows.
void appendIsoWriterFindings(Writer writer, DiscFormat format, EntryKind kind,
                             const DecodedName& name, std::vector<Finding>& found);

}  // namespace nmguard

#endif  // NMGUARD_RULES_ISO9660_H_
