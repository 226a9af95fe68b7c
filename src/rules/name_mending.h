// Mending names so that chosen disc formats record them as they are: the
// smallest change a person would make, and, for one directory, new names
// that meet no other name in any chosen format's terms. Pure functions on
// names as the file system gives them (UTF-8 bytes, possibly invalid).
#ifndef NMGUARD_RULES_NAME_MENDING_H_
#define NMGUARD_RULES_NAME_MENDING_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/disc_formats.h"
#include "rules/writers.h"

namespace nmguard {

struct MendOptions {
  std::vector<DiscFormat> formats;  // each once
  // Also mend what Windows cannot open or keep (device names, a trailing
  // dot or space, < > | ") and twins in letter case alone.
  bool windows = false;
  // The writer whose names to mend for; none: writerForFormats(formats).
  std::optional<Writer> writer;
};

// Returns true when every format of `options` records the name `name` of
// an entry of `kind` as it is: no character replaced, nothing cut (the
// ISO 9660 levels' upper-casing of a-z is no change to mend; a directory
// name the writer cuts at levels 2 and 3 is cut, see
// writerCutsDirectoryName), and with options.windows
// nothing Windows trips on.
bool nameHolds(const MendOptions& options, EntryKind kind, std::string_view name);

// Returns `name` changed as little as possible so that nameHolds is true:
// - a character a format cannot hold becomes '_', but a letter that only
//   the ISO 9660 levels cannot hold is spelt out in ASCII where a person
//   would (ö → oe, é → e), and a byte that is not UTF-8 becomes '_';
// - a name too long is cut in its stem, at a character (never between a
//   letter and its combining mark), its extension kept (cut only where an
//   ISO 9660 level limits extensions); a cut that ends a part on dots or
//   spaces drops them;
// - with `number` of 2 or more, "~number" goes before the extension ("_"
//   instead of "~" where an ISO 9660 level is chosen, which holds no '~');
// - with options.windows, a device name gets '_' before its first dot (or
//   at its end) and a trailing dot or space becomes '_'; where the name was
//   cut, the '_' replaces the letter before that dot instead.
// Never empty, "." or "..".
std::string mendName(const MendOptions& options, EntryKind kind, std::string_view name,
                     unsigned number);

// One entry of a directory to rename, and its new name.
struct PlannedRename {
  std::size_t entry;  // index in the entries given to planDirectoryRenames
  std::string name;
};

// Returns the renames that make every entry of one directory (`entries`,
// names distinct; links are given as files but never renamed when
// `renamable[i]` is false) hold in every format of `options`, in the order
// of `entries`: each entry whose name does not hold gets mendName's name,
// and so does every entry but the first of names that a format records
// alike (or, with options.windows, alike but for case). A new name equals
// no name of the directory, old or new, nor one of `otherNames` (names in
// the directory that are not among `entries`: left out of the check, but
// there all the same), and meets no entry in any format's terms (case
// folded, mapped, cut), numbered ~2, ~3 ... until it does not.
std::vector<PlannedRename> planDirectoryRenames(const MendOptions& options,
                                                const std::vector<DirectoryEntryName>& entries,
                                                const std::vector<bool>& renamable,
                                                const std::vector<std::string>& otherNames = {});

}  // namespace nmguard

#endif  // NMGUARD_RULES_NAME_MENDING_H_
