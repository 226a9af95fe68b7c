// How many 2048-byte sectors the ISO 9660 image takes that `xorriso -as
// mkisofs` (xorriso 1.5.4 with libisofs 1.5.4, as Debian ships them) lays out
// for a tree: its -print-size, counted piece by piece from a description of the
// tree as the writer records it. Pure: it reads no file system, so a caller
// (or a test) gives each entry's identifiers exactly as each tree records
// them; how a file name maps to those identifiers is not modelled here.
//
// The writer's layout, as measured against its images and -print-size:
// - 16 sectors of system area, then one sector per volume descriptor: the
//   primary, the Joliet supplementary one when Joliet is on, the terminator.
// - The ISO tree's directories, each in whole sectors of records (a record
//   never crosses a sector), each followed by the sectors of its Rock Ridge
//   continuation areas; then the ISO path table in both byte orders, each in
//   whole sectors. With Joliet, the Joliet tree's directories and its two
//   path tables follow in the same way.
// - The file data never starts below sector 33: metadata that ends earlier
//   leaves the sectors up to 32 empty. One more empty sector always comes
//   before the file data; entries without data (empty files, symbolic
//   links) point at it.
// - Each file's data in whole sectors, once per file identity (hard links
//   share one extent); an empty file takes none.
// - 150 sectors (300 KiB) of padding at the end, unless -no-pad.
// - Rock Ridge is on unless --norock, so -R and -r lay out the same. Each
//   record's system use area holds PX (36 bytes) and TF (26: three time
//   stamps), NM (5 + name bytes) but in "." and "..", SL for a symbolic link;
//   the root's "." record adds SP (7) and a CE (28) whose continuation area
//   holds the ER (237). When the entries do not fit into the 255-byte record,
//   the record gets a CE: the NM stays whole when it still fits beside the CE,
//   else it is split so that the record is full; the SL moves whole into the
//   continuation area. A directory's continuation areas are packed into
//   sectors in record order, none crossing a sector boundary, and a new sector
//   is begun unless 28 bytes stay free after an area.
// - Symbolic links are left out of the Joliet tree (unless
//   symlinksInJoliet), and out of the ISO tree as well without Rock Ridge.
//   Joliet file identifiers carry no ";1".
// - At levels 1 and 2 a file of 4 GiB or more cannot be written at all; at
//   level 3 it takes one record per extent of at most 4 GiB - 2048 bytes.
#ifndef NMGUARD_IMAGE_ISO_LAYOUT_H_
#define NMGUARD_IMAGE_ISO_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nmguard {

inline constexpr std::uint64_t kIsoSectorBytes = 2048;
inline constexpr std::uint64_t kIsoDeviceNode = 1;

// Special: a FIFO, socket or device node, an empty file with no data in the
// ISO 9660 tree, which Rock Ridge records as what it is.
enum class IsoEntryKind : std::uint8_t { File, Directory, Symlink, Special };

// One entry of a directory, with its identifiers as each tree records them.
struct IsoEntry {
  IsoEntryKind kind = IsoEntryKind::File;
  // As in the ISO tree: "README.TXT;1", "NOTES.;1", "DOCS".
  std::string isoName;
  // As in the Joliet tree: UCS-2 big-endian, two bytes a character, with no
  // version on files.
  std::string jolietName;
  // The Rock Ridge name (NM), the file system's name bytes.
  std::string rockRidgeName;
  // A file's size in bytes; for a Special, kIsoDeviceNode when it is a
  // device node (whose number Rock Ridge records), else 0.
  std::uint64_t size = 0;
  // Files with the same nonzero identity are hard links to one file, whose
  // data is written once; 0 for a file of its own.
  std::uint64_t identity = 0;
  // A symbolic link's target as the file system gives it.
  std::string linkTarget;
  // A directory's index in IsoTree::directories.
  std::size_t directory = 0;
};

struct IsoDirectory {
  std::vector<IsoEntry> entries;  // in any order
};

// directories[0] is the root; every other directory is the `directory` of
// exactly one entry of kind Directory.
struct IsoTree {
  std::vector<IsoDirectory> directories;
};

struct IsoOptions {
  int level = 1;  // -iso-level 1, 2 or 3
  bool joliet = false;
  bool rockRidge = true;  // false: --norock
  bool pad = true;        // false: -no-pad
  // genisoimage with Rock Ridge records a symbolic link in the Joliet tree
  // too, as an empty file; xorriso leaves it out there.
  bool symlinksInJoliet = false;
  // false: no symbolic link in any tree (genisoimage -f leaves out those
  // it cannot follow).
  bool symlinksRecorded = true;
  // FIFOs, sockets and devices: recorded in the ISO tree beside Rock Ridge;
  // genisoimage records them without it too, and in the Joliet tree, as
  // empty files; xorriso leaves them out there.
  bool specialsWithoutRockRidge = false;
  bool specialsInJoliet = false;
  // genisoimage never lets a directory record end at a sector's last byte:
  // one that would begins the next sector. xorriso fills sectors to the end.
  bool recordsEndBeforeSectorEnd = false;
};

// Sector counts of each piece of the image.
struct IsoLayout {
  std::uint64_t systemArea = 0;
  std::uint64_t volumeDescriptors = 0;
  std::uint64_t isoDirectories = 0;     // the records alone
  std::uint64_t continuationAreas = 0;  // Rock Ridge continuation sectors
  std::uint64_t isoPathTables = 0;      // both byte orders
  std::uint64_t jolietDirectories = 0;
  std::uint64_t jolietPathTables = 0;  // both byte orders
  std::uint64_t emptyBeforeData = 0;   // up to sector 32, and the one sector before the data
  std::uint64_t fileData = 0;
  std::uint64_t padding = 0;
  std::uint64_t total = 0;
  // A file of 4 GiB or more at level 1 or 2: the writer refuses the tree.
  bool fileTooLarge = false;
};

IsoLayout layOutIsoImage(const IsoTree& tree, const IsoOptions& options);

// The same layout counted one directory at a time, for a caller that walks a
// tree too large to describe whole: each directory's cost is worked out from
// its entries alone, the costs are summed (a directory recorded twice is
// added twice), and finishIsoLayout turns the sum into the image's pieces.

// One entry of a directory, reduced to what its records take.
// Small, since a directory of a million names holds a million of them.
struct IsoRecordedEntry {
  // A file's bytes; a symbolic link's SL entries (rockRidgeSymlinkBytes); a
  // Special's as IsoEntry::size.
  std::uint64_t size = 0;
  std::uint32_t isoIdentifierBytes = 0;     // with ";1" on files
  std::uint32_t jolietIdentifierBytes = 0;  // two a UTF-16 unit
  std::uint32_t rockRidgeNameBytes = 0;
  IsoEntryKind kind = IsoEntryKind::File;
  bool inJoliet = true;  // false: left out of the Joliet tree
};

// What one directory adds to the image: its records in whole sectors, and
// its subdirectories' path table entries in bytes (the tables are rounded
// to sectors once, for the whole tree).
struct IsoDirectoryCost {
  std::uint64_t isoSectors = 0;
  std::uint64_t continuationSectors = 0;
  std::uint64_t jolietSectors = 0;
  std::uint64_t isoPathTableBytes = 0;
  std::uint64_t jolietPathTableBytes = 0;

  IsoDirectoryCost& operator+=(const IsoDirectoryCost& o);
};

// Returns the cost of one directory of `entries`: `isoOrder` the indices of
// the entries in the order of their ISO identifiers, `jolietOrder` in the
// order of their Joliet identifiers (used only with options.joliet; entries
// with inJoliet false may be in it or not). `root` for the root directory;
// `inJolietTree` false for a directory left out of the Joliet tree, which
// then has no Joliet records of its own.
IsoDirectoryCost isoDirectoryCost(const std::vector<IsoRecordedEntry>& entries,
                                  const std::vector<std::uint32_t>& isoOrder,
                                  const std::vector<std::uint32_t>& jolietOrder, bool root,
                                  bool inJolietTree, const IsoOptions& options);

// The same for entries made one at a time by `entryAt` (the index of an
// entry in, the entry out), for a caller that keeps them in a smaller form
// of its own.
IsoDirectoryCost isoDirectoryCost(const std::function<IsoRecordedEntry(std::uint32_t)>& entryAt,
                                  const std::vector<std::uint32_t>& isoOrder,
                                  const std::vector<std::uint32_t>& jolietOrder, bool root,
                                  bool inJolietTree, const IsoOptions& options);

// Returns the image laid out from the summed costs of every directory (the
// root included) and the sectors of the files' data, each file counted once.
IsoLayout finishIsoLayout(const IsoDirectoryCost& directories, std::uint64_t fileDataSectors,
                          const IsoOptions& options);

// Returns true when a file of `size` bytes cannot be recorded at `level`.
bool isoFileTooLarge(std::uint64_t size, int level);

// Gives the ISO identifiers of one directory's entries the numbers xorriso
// adds where two or more are equal, as it records them. `names` are the
// identifiers without ";1" as the entries would have them alone ("README.TXT",
// "NOTES.", "DOCS"), in the byte order of the entries' own names; with Rock
// Ridge a symbolic link's is among them, since it has a record of its own.
// Equal ones are numbered in that order, the last characters of the base name
// giving way to as many digits as the group needs (at level 1 the extension
// keeps its room of three), each name the first free one counting from 0:
// "FOO_1.GZ" twice becomes FOO_10.GZ and FOO_11.GZ. A directory's name is
// cut to `level`'s directory limit unless it has a dot. Names no other
// equals are left as they are. Returns false when none was equal.
bool numberEqualIsoNames(std::vector<std::string>& names, const std::vector<bool>& isDirectory,
                         int level);

// The pieces the layout is made of, for the tests and for callers that
// count by hand.

// The bytes of a directory record with an identifier of `identifierBytes`
// and a system use area of `systemUseBytes` (padded to an even length).
std::uint64_t isoDirectoryRecordBytes(std::size_t identifierBytes, std::size_t systemUseBytes);

// The bytes of one path table entry for an identifier of `identifierBytes`.
std::uint64_t isoPathTableEntryBytes(std::size_t identifierBytes);

// The sectors taken by records of the given lengths, packed in order so
// that none crosses a sector boundary.
std::uint64_t sectorsForRecords(const std::vector<std::uint64_t>& recordBytes);

// The sectors taken by one directory's continuation areas of the given
// lengths, packed in order: the writer starts a new sector for an area
// unless it leaves room for one more CE entry (28 bytes) after it.
std::uint64_t sectorsForContinuationAreas(const std::vector<std::uint64_t>& areaBytes);

// The bytes of the SL entries (one or more) that record `target`.
std::uint64_t rockRidgeSymlinkBytes(const std::string& target);

// What Rock Ridge adds to one directory record.
struct RockRidgeRecord {
  std::uint64_t systemUseBytes = 0;     // in the record, padded to even
  std::uint64_t continuationBytes = 0;  // in its continuation area, 0 for none
};

// The Rock Ridge entries of a record whose identifier has `identifierBytes`:
// an entry named `name` (NM), a symbolic link's SL when `isSymlink`.
RockRidgeRecord rockRidgeRecord(std::size_t identifierBytes, const std::string& name,
                                bool isSymlink, const std::string& linkTarget);

// The same for a name of `nameBytes` and SL entries of `symlinkBytes` (0
// for anything but a link), with a device number's PN when `deviceNode`.
RockRidgeRecord rockRidgeRecordOfLength(std::size_t identifierBytes, std::uint64_t nameBytes,
                                        std::uint64_t symlinkBytes, bool deviceNode = false);

}  // namespace nmguard

#endif  // NMGUARD_IMAGE_ISO_LAYOUT_H_
