// What the UDF file system adds to an image that `genisoimage -udf` (genisoimage
// 1.1.11, as Debian ships it) writes: the sectors to add to the ISO 9660
// layout of image/iso_layout.h (which follows xorriso) so that the sum is
// never below `genisoimage <options> -udf -print-size` and close above it.
// Streaming: the tree is given one directory at a time and nothing of it is
// kept but counters, so a tree of millions of files costs no memory.
//
// The writer's layout, as measured against its images and -print-size:
// - The ISO volume descriptors and UDF's three recognition sectors come
//   first; then UDF's main and reserve volume descriptor sequences (16
//   sectors each) and its integrity sequence (2) from sector 32, and empty
//   sectors up to the anchor at sector 256. The file set descriptor and its
//   terminator (2 sectors) follow the anchor.
// - Then each directory: one File Entry sector, then its File Identifier
//   Descriptors in whole sectors: one for the parent (40 bytes) and one a
//   recorded entry, 38 bytes + the identifier, padded to 4. The identifiers
//   run on across sector boundaries; only the directory's end is padded.
// - Then one File Entry sector a recorded file, hard links each with their
//   own (their data is written once). A file of 1 GiB or more needs several
//   allocation descriptors, which still fit into its one sector.
// - The identifier is the name in OSTA CS0: a compression byte, then 8 bits
//   a character when every character is at most U+00FF, else 16 bits. With
//   -J the name is cut to 64 UTF-16 units (103 with -joliet-long) as the
//   Joliet tree cuts it; without -J it is recorded whole.
// - Symbolic links are left out without Rock Ridge (-R, -r); with it each
//   gets a File Entry like a file.
// - Without Rock Ridge a directory 7 levels below the root is recorded
//   empty, and nothing below it is recorded at all, in the ISO tree as in
//   UDF.
// - After the ISO part and the file data: one anchor, and with padding
//   (the default) 150 sectors of anchors in place of the ISO padding.
// - The ISO part follows the UDF structures, so its own structures are no
//   longer held up to sector 33; it has no empty sector before the file
//   data. With Rock Ridge each ISO directory record carries a 5-byte "RR"
//   entry more than xorriso's; each path table takes an even number of
//   sectors (a table of 13 sectors' bytes 14); deep directories are moved
//   into one more ISO directory. The
//   records are worked out from the names, their ISO identifiers guessed as
//   long as the level allows, with a margin of 2 sectors.
// - A file of 4 GiB or more is refused at every level; so is a name that is
//   not valid UTF-8 or holds a character beyond U+FFFF.
#ifndef NMGUARD_IMAGE_UDF_LAYOUT_H_
#define NMGUARD_IMAGE_UDF_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/iso_layout.h"

namespace nmguard {

struct UdfOptions {
  int level = 1;            // -iso-level 1, 2 or 3
  bool rockRidge = false;   // -R or -r
  bool joliet = false;      // -J
  bool jolietLong = false;  // -joliet-long, with -J
  bool pad = true;          // false: -no-pad
  bool udf = true;          // -udf; without it only genisoimage's ISO 9660 part counts
};

enum class UdfEntryKind { File, Directory, Symlink };

// One entry of a directory as the file system lists it.
struct UdfEntry {
  UdfEntryKind kind = UdfEntryKind::File;
  std::string_view name;    // the file system's name bytes, UTF-8 expected;
                            // must outlive addDirectory
  std::uint64_t size = 0;   // a file's size in bytes
  bool hardLinked = false;  // a file with more than one link
};

// Sector counts of what the UDF image adds, and the total's parts.
struct UdfLayout {
  // Up to and with the anchor at 256, the file set descriptor, the end
  // anchor and the padding anchors.
  std::uint64_t fixed = 0;
  std::uint64_t directories = 0;  // their File Entries and identifiers
  std::uint64_t fileEntries = 0;  // one a recorded file or link
  std::uint64_t recordedDirectories = 0;
  std::uint64_t recordedFiles = 0;
  // What the ISO layout counts that genisoimage leaves out (too deep
  // without Rock Ridge): file data, and one directory sector each in the
  // ISO and the Joliet tree.
  std::uint64_t leftOut = 0;
  // genisoimage's ISO part over the ISO layout's: Rock Ridge "RR" entries
  // and path tables.
  std::uint64_t isoSurplus = 0;
  // What the ISO layout has that this image does not: its system area,
  // volume descriptors, the gap up to the file data and its padding.
  std::uint64_t isoPrefixAndPad = 0;
  // The sectors to add to IsoLayout::total: fixed + directories +
  // fileEntries + isoSurplus - leftOut - isoPrefixAndPad, never below 0.
  std::uint64_t extra = 0;
  // The image: IsoLayout::total + fixed + directories + fileEntries +
  // isoSurplus - leftOut - isoPrefixAndPad. Below IsoLayout::total when the
  // tree loses more than UDF adds (deep directories without Rock Ridge),
  // which `extra` cannot say.
  std::uint64_t total = 0;
  // A file of 4 GiB or more, or a name genisoimage cannot convert: it
  // refuses the tree.
  bool fileTooLarge = false;
  bool nameRefused = false;
};

// Collects the tree one directory at a time.
class UdfLayoutAccumulator {
 public:
  UdfLayoutAccumulator() = default;
  explicit UdfLayoutAccumulator(const UdfOptions& options);

  // Adds what `other` (of the same options) collected: the directories of a
  // tree may be collected apart, on several threads, and summed.
  UdfLayoutAccumulator& operator+=(const UdfLayoutAccumulator& other);

  // Adds one directory, the root at depth 0, with all its entries but "."
  // and "..". Every directory of the tree is added once, in any order.
  void addDirectory(std::size_t depth, const std::vector<UdfEntry>& entries);

  // The same one entry at a time, so that a large directory needs no list:
  // beginDirectory, addEntry for each entry, endDirectory.
  void beginDirectory(std::size_t depth);
  void addEntry(const UdfEntry& entry);
  void endDirectory();

  // Returns what the UDF image adds to `iso`, the ISO layout of the same
  // tree with the same level, Joliet, Rock Ridge and padding.
  UdfLayout finish(const IsoLayout& iso) const;

  // Packs a directory's ISO records with and without genisoimage's "RR"
  // entry, for the sectors that entry adds.
  struct Packer {
    std::uint64_t sectors = 0;
    std::uint64_t used = kIsoSectorBytes;  // no sector begun yet
    void add(std::uint64_t bytes);
  };
  struct SurplusPacker {
    Packer plain;
    Packer withRr;
    void startDirectory();
    void add(std::uint64_t recordBytes);
    std::uint64_t surplus() const;
  };

 private:
  UdfOptions options_;
  // The directory being added.
  bool emptied_ = false;
  bool leftOutDirectory_ = false;
  std::uint64_t fidBytes_ = 0;
  SurplusPacker surplus_;

  std::uint64_t directorySectors_ = 0;
  std::uint64_t fileEntries_ = 0;
  std::uint64_t directories_ = 0;
  std::uint64_t leftOut_ = 0;
  std::uint64_t rockRidgeSectors_ = 0;
  bool relocated_ = false;  // what the "RR" entries add to the ISO directories
  bool fileTooLarge_ = false;
  bool nameRefused_ = false;
};

// The pieces the layout is made of, for the tests and for callers that
// count by hand.

// The most UTF-16 units of a name that are recorded: 64 with Joliet, 103
// with -joliet-long, else no limit (returns 0).
std::size_t udfNameUnitLimit(const UdfOptions& options);

// Returns the bytes of the CS0 identifier of `name` (UTF-8), the compression
// byte with it, at most `unitLimit` UTF-16 units of the name (0: all). A
// byte that is not part of valid UTF-8 counts as one character; a character
// beyond U+FFFF as two units. Sets `refused` when genisoimage cannot
// convert the name.
std::uint64_t udfIdentifierBytes(std::string_view name, std::size_t unitLimit, bool& refused);

// Returns the bytes of a File Identifier Descriptor whose identifier has
// `identifierBytes` (0 for the parent's): 38 + identifier, padded to 4.
std::uint64_t udfFileIdentifierBytes(std::uint64_t identifierBytes);

// Returns the sectors of a directory whose identifiers (the parent's
// among them) take `identifierBytes` together: its File Entry and the
// identifiers in whole sectors.
std::uint64_t udfDirectorySectors(std::uint64_t identifierBytes);

// Returns the sectors the 6 bytes of genisoimage's "RR" entry in each
// record add to a directory of `entries` (without "." and ".."): its records
// as the ISO layout packs them, the ISO identifiers taken as long as `level`
// allows for each name, and the same records 6 bytes longer.
std::uint64_t udfRockRidgeSurplusSectors(const std::vector<UdfEntry>& entries, int level);

// Returns the sectors genisoimage's path tables of one tree take beyond
// `bothOrders`, the sectors of the same tables in both byte orders as the
// ISO layout counts them: each table is rounded up to an even number of
// sectors.
std::uint64_t udfPathTableSurplus(std::uint64_t bothOrders);

// Returns the sectors that do not depend on the tree: everything up to the
// anchor at 256 and the anchor, the file set descriptor and its terminator,
// the end anchor, and the 150 padding anchors when `pad`.
std::uint64_t udfFixedSectors(bool pad);

}  // namespace nmguard

#endif  // NMGUARD_IMAGE_UDF_LAYOUT_H_
