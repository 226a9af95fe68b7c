#include "image/udf_layout.h"

#include <algorithm>

namespace nmguard {
namespace {

constexpr std::uint64_t kAnchorSector = 256;
constexpr std::uint64_t kFileSetSectors = 2;  // the descriptor and its terminator
constexpr std::uint64_t kPaddingAnchors = 150;
constexpr std::uint64_t kFidHeaderBytes = 38;
constexpr std::size_t kJolietUnits = 64;
constexpr std::size_t kJolietLongUnits = 103;
// Without Rock Ridge the writer keeps 8 directory levels, the root's among
// them: a directory this far below the root is recorded without contents.
constexpr std::size_t kEmptiedDepth = 7;
// The largest file the writer takes: its ISO record's size field has 32 bits.
constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFULL;
// The "RR" entry genisoimage puts into each record with Rock Ridge, padded
// to an even length as the record is.
constexpr std::uint64_t kRrEntryBytes = 6;
// The Rock Ridge surplus is worked out from ISO identifiers guessed from
// the names; measured trees came out up to this many sectors short.
constexpr std::uint64_t kRockRidgeMargin = 2;
// genisoimage's ISO directories are laid out from names of its own making
// (its renaming of names that collide, its order), which the ISO layout
// follows only as xorriso makes them: on /usr/share/doc (1,281 directories)
// at level 2 that came to 2 sectors short. One sector for every this many
// directories covers it.
constexpr std::uint64_t kDirectoriesPerMarginSector = 256;
// With Rock Ridge the guessed identifiers also miss by a little per entry:
// /usr/lib (80,554 entries in 11,581 directories) came out 17 sectors short
// with the margins above. One sector for every this many entries covers it.
constexpr std::uint64_t kEntriesPerRockRidgeMarginSector = 1000;

std::uint64_t sectorsFor(std::uint64_t bytes) {
  return (bytes + kIsoSectorBytes - 1) / kIsoSectorBytes;
}

// Decodes one character of UTF-8 at `i`: its code point and length, or a
// length of 1 and a code point of the byte itself for a byte that does not
// begin a valid sequence.
struct Decoded {
  std::uint32_t codePoint = 0;
  std::size_t length = 1;
  bool valid = true;
};

Decoded decodeUtf8(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  Decoded out;
  out.codePoint = lead;
  if (lead < 0x80) return out;
  std::size_t length = 0;
  std::uint32_t cp = 0;
  std::uint32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1FU;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0FU;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07U;
    lowest = 0x10000;
  }
  bool ok = length > 0 && i + length <= s.size();
  for (std::size_t k = 1; ok && k < length; ++k) {
    if ((byte(i + k) & 0xC0U) != 0x80U) ok = false;
    cp = (cp << 6) | (byte(i + k) & 0x3FU);
  }
  if (ok && (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
  if (!ok) {
    out.valid = false;
    return out;
  }
  out.codePoint = cp;
  out.length = length;
  return out;
}

}  // namespace

std::size_t udfNameUnitLimit(const UdfOptions& options) {
  if (!options.joliet) return 0;
  return options.jolietLong ? kJolietLongUnits : kJolietUnits;
}

std::uint64_t udfIdentifierBytes(std::string_view name, std::size_t unitLimit, bool& refused) {
  std::uint64_t units = 0;
  bool wide = false;
  for (std::size_t i = 0; i < name.size();) {
    const Decoded d = decodeUtf8(name, i);
    i += d.length;
    if (!d.valid) refused = true;
    const std::uint64_t need = d.codePoint > 0xFFFF ? 2 : 1;
    if (d.codePoint > 0xFFFF) refused = true;
    if (unitLimit != 0 && units + need > unitLimit) break;
    units += need;
    if (d.codePoint > 0xFF) wide = true;
  }
  if (units == 0) return 0;
  return 1 + units * (wide ? 2 : 1);
}

std::uint64_t udfFileIdentifierBytes(std::uint64_t identifierBytes) {
  return (kFidHeaderBytes + identifierBytes + 3) / 4 * 4;
}

std::uint64_t udfDirectorySectors(std::uint64_t identifierBytes) {
  return 1 + sectorsFor(identifierBytes);
}

namespace {

// The ISO record genisoimage makes for `e` with Rock Ridge, its identifier
// taken as long as `level` allows.
std::uint64_t guessedRecordBytes(const UdfEntry& e, int level) {
  const std::size_t dotAt = std::min(e.name.find('.'), e.name.size());
  const std::size_t base = dotAt;
  const std::size_t extension = dotAt < e.name.size() ? e.name.size() - dotAt - 1 : 0;
  std::size_t identifier = 0;
  if (e.kind == UdfEntryKind::Directory)
    identifier = std::min<std::size_t>(e.name.size(), level == 1 ? 8 : 31);
  else if (level == 1)
    identifier = std::min<std::size_t>(base, 8) + 1 + std::min<std::size_t>(extension, 3) + 2;
  else
    identifier = std::min<std::size_t>(base + 1 + extension, 30) + 2;
  const RockRidgeRecord rr = rockRidgeRecordOfLength(identifier, e.name.size(), 0);
  return isoDirectoryRecordBytes(identifier, rr.systemUseBytes);
}

}  // namespace

void UdfLayoutAccumulator::Packer::add(std::uint64_t bytes) {
  // genisoimage lets no record end at a sector's last byte.
  if (used + bytes >= kIsoSectorBytes) {
    ++sectors;
    used = 0;
  }
  used += bytes;
}

void UdfLayoutAccumulator::SurplusPacker::add(std::uint64_t recordBytes) {
  plain.add(recordBytes);
  withRr.add(std::min<std::uint64_t>(recordBytes + kRrEntryBytes, 254));
}

std::uint64_t UdfLayoutAccumulator::SurplusPacker::surplus() const {
  return withRr.sectors > plain.sectors ? withRr.sectors - plain.sectors : 0;
}

void UdfLayoutAccumulator::SurplusPacker::startDirectory() {
  *this = SurplusPacker();
  // "." and "..": PX and TF alone.
  const std::uint64_t dot = isoDirectoryRecordBytes(1, 36 + 26);
  add(dot);
  add(dot);
}

std::uint64_t udfRockRidgeSurplusSectors(const std::vector<UdfEntry>& entries, int level) {
  UdfLayoutAccumulator::SurplusPacker packer;
  packer.startDirectory();
  for (const UdfEntry& e : entries)
    packer.add(guessedRecordBytes(e, level));
  return packer.surplus();
}

std::uint64_t udfPathTableSurplus(std::uint64_t bothOrders) {
  const std::uint64_t one = bothOrders / 2;
  return 2 * (one % 2);
}

std::uint64_t udfFixedSectors(bool pad) {
  // Sectors 0 to 255, the anchor, the file set, the end anchor.
  return kAnchorSector + 1 + kFileSetSectors + 1 + (pad ? kPaddingAnchors : 0);
}

UdfLayoutAccumulator::UdfLayoutAccumulator(const UdfOptions& options) : options_(options) {}

void UdfLayoutAccumulator::addDirectory(std::size_t depth, const std::vector<UdfEntry>& entries) {
  beginDirectory(depth);
  for (const UdfEntry& e : entries)
    addEntry(e);
  endDirectory();
}

void UdfLayoutAccumulator::beginDirectory(std::size_t depth) {
  emptied_ = !options_.rockRidge && depth >= kEmptiedDepth;
  leftOutDirectory_ = !options_.rockRidge && depth > kEmptiedDepth;
  if (leftOutDirectory_) {
    // The ISO layout gave this directory a sector in each tree at least.
    leftOut_ += options_.joliet ? 2 : 1;
  } else {
    ++directories_;
  }
  fidBytes_ = udfFileIdentifierBytes(0);
  surplus_.startDirectory();
  // With Rock Ridge the writer moves deep directories into a directory of
  // its own in the ISO tree.
  if (options_.rockRidge && depth >= kEmptiedDepth && !relocated_) {
    relocated_ = true;
    ++rockRidgeSectors_;
  }
}

void UdfLayoutAccumulator::addEntry(const UdfEntry& e) {
  if (e.kind == UdfEntryKind::File && e.size > kMaxFileBytes) fileTooLarge_ = true;
  if (emptied_ || leftOutDirectory_) {
    // Left out of the image, but counted by the ISO layout: its data.
    if (e.kind == UdfEntryKind::File && !e.hardLinked) leftOut_ += sectorsFor(e.size);
    return;
  }
  if (options_.rockRidge) surplus_.add(guessedRecordBytes(e, options_.level));
  if (e.kind == UdfEntryKind::Symlink && !options_.rockRidge) return;
  fidBytes_ +=
      udfFileIdentifierBytes(udfIdentifierBytes(e.name, udfNameUnitLimit(options_), nameRefused_));
  if (e.kind != UdfEntryKind::Directory) ++fileEntries_;
}

void UdfLayoutAccumulator::endDirectory() {
  if (leftOutDirectory_) return;
  directorySectors_ += udfDirectorySectors(fidBytes_);
  if (options_.rockRidge) rockRidgeSectors_ += surplus_.surplus();
}

UdfLayoutAccumulator& UdfLayoutAccumulator::operator+=(const UdfLayoutAccumulator& other) {
  directorySectors_ += other.directorySectors_;
  fileEntries_ += other.fileEntries_;
  directories_ += other.directories_;
  leftOut_ += other.leftOut_;
  rockRidgeSectors_ += other.rockRidgeSectors_;
  // The relocation directory is made once, however many parts met a deep
  // directory.
  if (relocated_ && other.relocated_) --rockRidgeSectors_;
  relocated_ = relocated_ || other.relocated_;
  fileTooLarge_ = fileTooLarge_ || other.fileTooLarge_;
  nameRefused_ = nameRefused_ || other.nameRefused_;
  return *this;
}

UdfLayout UdfLayoutAccumulator::finish(const IsoLayout& iso) const {
  UdfLayout out;
  out.fixed = udfFixedSectors(options_.pad);
  out.directories = directorySectors_;
  out.fileEntries = fileEntries_;
  out.recordedDirectories = directories_;
  out.recordedFiles = fileEntries_;
  out.leftOut = leftOut_;
  out.isoSurplus =
      rockRidgeSectors_ +
      (options_.rockRidge
           ? kRockRidgeMargin + (fileEntries_ + directories_) / kEntriesPerRockRidgeMarginSector
           : 0) +
      directories_ / kDirectoriesPerMarginSector + udfPathTableSurplus(iso.isoPathTables) +
      (options_.joliet ? udfPathTableSurplus(iso.jolietPathTables) : 0);
  out.isoPrefixAndPad = iso.systemArea + iso.volumeDescriptors + iso.emptyBeforeData + iso.padding;
  if (!options_.udf) {
    // The ISO layout's own prefix and padding stand for genisoimage's.
    out.fixed = out.directories = out.fileEntries = out.isoPrefixAndPad = 0;
  }
  const std::uint64_t plus = out.fixed + out.directories + out.fileEntries + out.isoSurplus;
  const std::uint64_t minus = out.leftOut + out.isoPrefixAndPad;
  out.extra = plus > minus ? plus - minus : 0;
  out.total = iso.total + plus > minus ? iso.total + plus - minus : 0;
  out.fileTooLarge = fileTooLarge_;
  out.nameRefused = nameRefused_;
  return out;
}

}  // namespace nmguard
