// The ISO 9660 identifiers genisoimage 1.1.11 writes, which is the writer
// when UDF is chosen and whose names differ from xorriso's: it maps a name
// byte by byte, keeps 31-character directory names at levels 2 and 3, cuts
// a file name without extension to 29 characters there, and numbers the
// names of a directory that come out equal. Pure functions on names as the
// file system gives them (bytes, possibly not UTF-8).
#ifndef NMGUARD_RULES_GENISOIMAGE_ISO_H_
#define NMGUARD_RULES_GENISOIMAGE_ISO_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/disc_formats.h"
#include "rules/name_rules.h"

namespace nmguard {

// Returns the identifier genisoimage records at ISO 9660 `level` (1, 2 or 3;
// 2 and 3 name alike) for the name `name` of an entry of `kind`, before any
// clash numbering, without ";1": a file's with its dot, even where it has no
// extension ("NOEXT."); a directory's as it comes, its extension dot kept
// ("DIR.X"), which level 1 cuts to 8.3 as a file name.
//
// Each byte maps on its own: a-z are upper-cased; a byte of 0x80 or more, a
// control character, space and + = % : ; , " / [ ] < > | ! $ & ' ( ) * ? @
// backslash ^ ` { } # - ~ become '_' (so "é" is two), DEL is kept as it is.
// The extension starts at the last dot, or at the one before when the last
// ends the name or a '~' follows it; other dots become '_' while the base
// name has room. A leading dot becomes '_' and is part of the base name
// (".profile" is "_PROFILE."). A name ending in ".tar.gz" or ".ps.gz" ends
// in ".TGZ" or ".PSZ".
//
// Level 1 keeps 8 base and 3 extension characters. Levels 2 and 3 keep 31
// characters, the dot counted; a file's extension takes what it has (the
// dot counted) and the base name the rest, but past 16 the base name gets 15
// and the extension what is left; a file name without a dot that reaches 30
// characters loses its last one, to make room for the dot.
std::string genisoimageIsoName(int level, EntryKind kind, std::string_view name);

// The endings genisoimage records in short: ".tar.gz" as ".TGZ" and
// ".ps.gz" as ".PSZ", each four characters with its dot.
struct GenisoimageShortEnding {
  std::string_view ending;  // as the name ends
  std::string_view shortForm;
};
inline constexpr GenisoimageShortEnding kGenisoimageShortEndings[] = {{".tar.gz", ".tgz"},
                                                                      {".ps.gz", ".psz"}};

// Returns the short ending `name` ends in, or nothing.
const GenisoimageShortEnding* genisoimageShortEnding(std::string_view name);

// Returns true when genisoimageIsoName records the byte at `offset` of
// `name` as '_' (a-z are upper-cased, not replaced): a byte of 0x80 or
// more, a control character, one of the characters listed there, a
// leading dot, and a dot other than the extension's.
bool genisoimageReplacesByte(std::string_view name, std::size_t offset);

// genisoimageReplacesByte for many offsets of one name, which is read once.
class GenisoimageReplacedBytes {
 public:
  explicit GenisoimageReplacedBytes(std::string_view name);
  bool at(std::size_t offset) const;

 private:
  std::string_view name_;
  std::size_t dot_;       // the extension's dot, or npos
  std::size_t shortEnd_;  // where a ".tar.gz" or ".ps.gz" ending starts, or npos
};

// Returns the identifiers, without ";1", that genisoimage records for the
// entries of one directory (names distinct), in the order of `entries`,
// which must be the order readdir gives them: genisoimage numbers the
// entries whose genisoimageIsoName is equal (a file's and a directory's too,
// "SAME.D" and "SAME.D;1"), going through them from the last read to the
// first, and the one met later keeps the name: of a clashing group the
// entry read first keeps it, the others are renamed in the order read from
// the last, the base name (up to the first dot) cut to 5 (level 1) or to
// 28 less the extension with its dot, followed by three base-36 digits,
// 000 to 009, 00A to 00Z, 010 and on, and the extension; the first not yet
// taken by an entry met so far. Returns nothing when 46,656 numbers run
// out, where genisoimage stops without an image ("Unable to generate unique
// name").
std::optional<std::vector<std::string>> genisoimageIsoNames(
    int level, const std::vector<DirectoryEntryName>& entries);

}  // namespace nmguard

#endif  // NMGUARD_RULES_GENISOIMAGE_ISO_H_
