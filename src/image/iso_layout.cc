#include "image/iso_layout.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace nmguard {
namespace {

constexpr std::uint64_t kSystemAreaSectors = 16;
// The writer never starts the file data below this sector.
constexpr std::uint64_t kLowestDataSector = 33;
constexpr std::uint64_t kPaddingSectors = 150;

// The largest file levels 1 and 2 hold: one extent, whose size field has
// 32 bits.
constexpr std::uint64_t kMaxSingleExtentFile = 0xFFFFFFFFULL;
// At level 3 the writer cuts larger files into extents of this size.
constexpr std::uint64_t kExtentPieceBytes = 0xFFFFF800ULL;

// Record lengths are one byte and must be even.
constexpr std::uint64_t kMaxRecordBytes = 254;

// Rock Ridge entry sizes as the writer records them.
constexpr std::uint64_t kPxBytes = 36;  // with the file serial number
constexpr std::uint64_t kTfBytes = 26;  // modification, access, attribute change
constexpr std::uint64_t kPnBytes = 20;  // a device node's number, before NM
constexpr std::uint64_t kCeBytes = 28;
constexpr std::uint64_t kSpBytes = 7;
constexpr std::uint64_t kErBytes = 237;
constexpr std::uint64_t kEntryHeaderBytes = 5;  // NM and SL: signature, length, version, flags
constexpr std::uint64_t kMaxEntryPayload = 255 - kEntryHeaderBytes;
constexpr std::uint64_t kSlComponentHeaderBytes = 2;

std::uint64_t sectorsFor(std::uint64_t bytes) {
  return (bytes + kIsoSectorBytes - 1) / kIsoSectorBytes;
}

std::uint64_t evenUp(std::uint64_t n) {
  return n + (n & 1U);
}

// The bytes of NM entries holding `nameBytes` of a name: one entry holds at
// most kMaxEntryPayload.
std::uint64_t nmEntriesBytes(std::uint64_t nameBytes) {
  const std::uint64_t entries =
      std::max<std::uint64_t>(1, (nameBytes + kMaxEntryPayload - 1) / kMaxEntryPayload);
  return nameBytes + entries * kEntryHeaderBytes;
}

// How many records the writer makes for a file of `size` bytes.
std::uint64_t extentsOf(std::uint64_t size, int level) {
  if (level < 3 || size <= kMaxSingleExtentFile) return 1;
  return (size + kExtentPieceBytes - 1) / kExtentPieceBytes;
}

// Records packed in order, none crossing a sector boundary.
class RecordPacker {
 public:
  RecordPacker() = default;
  // `room`: the bytes a sector's records may take.
  explicit RecordPacker(std::uint64_t room) : room_(room) {}
  void add(std::uint64_t bytes) {
    if (bytes > kIsoSectorBytes) {
      // Not a directory record; an area this large starts a sector of its own.
      sectors_ += sectorsFor(bytes);
      used_ = bytes % kIsoSectorBytes == 0 ? kIsoSectorBytes : bytes % kIsoSectorBytes;
      return;
    }
    if (used_ + bytes > room_) {
      ++sectors_;
      used_ = 0;
    }
    used_ += bytes;
  }
  std::uint64_t sectors() const { return sectors_; }

 private:
  std::uint64_t room_ = kIsoSectorBytes;
  std::uint64_t sectors_ = 0;
  std::uint64_t used_ = kIsoSectorBytes;  // no sector begun yet
};

std::uint64_t recordRoom(const IsoOptions& options) {
  return options.recordsEndBeforeSectorEnd ? kIsoSectorBytes - 1 : kIsoSectorBytes;
}

// One directory's continuation areas, packed as the writer packs them.
class AreaPacker {
 public:
  void add(std::uint64_t bytes) {
    if (used_ + bytes + kCeBytes > kIsoSectorBytes) {
      sectors_ += std::max<std::uint64_t>(1, sectorsFor(bytes));
      used_ = bytes % kIsoSectorBytes;
    } else {
      used_ += bytes;
    }
  }
  std::uint64_t sectors() const { return sectors_; }

 private:
  std::uint64_t sectors_ = 0;
  std::uint64_t used_ = kIsoSectorBytes;  // no sector begun yet
};

// Links are recorded beside Rock Ridge only; special files beside it, or
// without it where the writer records them so.
bool recordedInIsoTree(IsoEntryKind kind, const IsoOptions& options) {
  switch (kind) {
    case IsoEntryKind::Symlink:
      return options.rockRidge && options.symlinksRecorded;
    case IsoEntryKind::Special:
      return options.rockRidge || options.specialsWithoutRockRidge;
    case IsoEntryKind::File:
    case IsoEntryKind::Directory:
      return true;
  }
  return true;
}

bool recordedInJoliet(IsoEntryKind kind, const IsoOptions& options) {
  switch (kind) {
    case IsoEntryKind::Symlink:
      return options.rockRidge && options.symlinksInJoliet && options.symlinksRecorded;
    case IsoEntryKind::Special:
      return options.specialsInJoliet;
    case IsoEntryKind::File:
    case IsoEntryKind::Directory:
      return true;
  }
  return true;
}

}  // namespace

IsoDirectoryCost& IsoDirectoryCost::operator+=(const IsoDirectoryCost& o) {
  isoSectors += o.isoSectors;
  continuationSectors += o.continuationSectors;
  jolietSectors += o.jolietSectors;
  isoPathTableBytes += o.isoPathTableBytes;
  jolietPathTableBytes += o.jolietPathTableBytes;
  return *this;
}

bool isoFileTooLarge(std::uint64_t size, int level) {
  return level < 3 && size > kMaxSingleExtentFile;
}

IsoDirectoryCost isoDirectoryCost(const std::vector<IsoRecordedEntry>& entries,
                                  const std::vector<std::uint32_t>& isoOrder,
                                  const std::vector<std::uint32_t>& jolietOrder, bool root,
                                  bool inJolietTree, const IsoOptions& options) {
  return isoDirectoryCost([&](std::uint32_t index) { return entries[index]; }, isoOrder,
                          jolietOrder, root, inJolietTree, options);
}

IsoDirectoryCost isoDirectoryCost(const std::function<IsoRecordedEntry(std::uint32_t)>& entryAt,
                                  const std::vector<std::uint32_t>& isoOrder,
                                  const std::vector<std::uint32_t>& jolietOrder, bool root,
                                  bool inJolietTree, const IsoOptions& options) {
  IsoDirectoryCost cost;
  RecordPacker records(recordRoom(options));
  AreaPacker areas;
  if (options.rockRidge) {
    // "." and ".." name nothing: PX and TF alone, and on the root's "." the
    // SP and the CE that leads to the ER.
    const std::uint64_t dotSystemUse = kPxBytes + kTfBytes;
    records.add(
        isoDirectoryRecordBytes(1, root ? dotSystemUse + kSpBytes + kCeBytes : dotSystemUse));
    if (root) areas.add(kErBytes);
    records.add(isoDirectoryRecordBytes(1, dotSystemUse));
  } else {
    records.add(isoDirectoryRecordBytes(1, 0));
    records.add(isoDirectoryRecordBytes(1, 0));
  }
  for (const std::uint32_t index : isoOrder) {
    const IsoRecordedEntry e = entryAt(index);
    if (!recordedInIsoTree(e.kind, options)) continue;
    const std::uint64_t copies =
        e.kind == IsoEntryKind::File ? extentsOf(e.size, options.level) : 1;
    RockRidgeRecord rr;
    if (options.rockRidge)
      rr = rockRidgeRecordOfLength(e.isoIdentifierBytes, e.rockRidgeNameBytes,
                                   e.kind == IsoEntryKind::Symlink ? e.size : 0,
                                   e.kind == IsoEntryKind::Special && e.size == kIsoDeviceNode);
    const std::uint64_t recordBytes =
        isoDirectoryRecordBytes(e.isoIdentifierBytes, rr.systemUseBytes);
    for (std::uint64_t i = 0; i < copies; ++i) {
      records.add(recordBytes);
      if (rr.continuationBytes > 0) areas.add(rr.continuationBytes);
    }
    if (e.kind == IsoEntryKind::Directory)
      cost.isoPathTableBytes += isoPathTableEntryBytes(e.isoIdentifierBytes);
  }
  cost.isoSectors = records.sectors();
  cost.continuationSectors = areas.sectors();
  if (!options.joliet || !inJolietTree) return cost;
  RecordPacker joliet(recordRoom(options));
  joliet.add(isoDirectoryRecordBytes(1, 0));
  joliet.add(isoDirectoryRecordBytes(1, 0));
  for (const std::uint32_t index : jolietOrder) {
    const IsoRecordedEntry e = entryAt(index);
    if (!e.inJoliet) continue;
    if (!recordedInJoliet(e.kind, options)) continue;
    // Joliet splits large files into extents as the ISO tree does at level 3.
    const std::uint64_t copies = e.kind == IsoEntryKind::File ? extentsOf(e.size, 3) : 1;
    const std::uint64_t recordBytes = isoDirectoryRecordBytes(e.jolietIdentifierBytes, 0);
    for (std::uint64_t i = 0; i < copies; ++i)
      joliet.add(recordBytes);
    if (e.kind == IsoEntryKind::Directory)
      cost.jolietPathTableBytes += isoPathTableEntryBytes(e.jolietIdentifierBytes);
  }
  cost.jolietSectors = joliet.sectors();
  return cost;
}

IsoLayout finishIsoLayout(const IsoDirectoryCost& directories, std::uint64_t fileDataSectors,
                          const IsoOptions& options) {
  IsoLayout out;
  out.systemArea = kSystemAreaSectors;
  out.volumeDescriptors = options.joliet ? 3 : 2;
  out.isoDirectories = directories.isoSectors;
  out.continuationAreas = directories.continuationSectors;
  // Both byte orders; the root's own entry comes first in each.
  out.isoPathTables = 2 * sectorsFor(isoPathTableEntryBytes(1) + directories.isoPathTableBytes);
  if (options.joliet) {
    out.jolietDirectories = directories.jolietSectors;
    out.jolietPathTables =
        2 * sectorsFor(isoPathTableEntryBytes(1) + directories.jolietPathTableBytes);
  }
  out.fileData = fileDataSectors;
  const std::uint64_t metadataEnd = out.systemArea + out.volumeDescriptors + out.isoDirectories +
                                    out.continuationAreas + out.isoPathTables +
                                    out.jolietDirectories + out.jolietPathTables;
  out.emptyBeforeData = std::max(metadataEnd + 1, kLowestDataSector) - metadataEnd;
  out.padding = options.pad ? kPaddingSectors : 0;
  out.total = metadataEnd + out.emptyBeforeData + out.fileData + out.padding;
  return out;
}

RockRidgeRecord rockRidgeRecordOfLength(std::size_t identifierBytes, std::uint64_t nameBytes,
                                        std::uint64_t symlinkBytes, bool deviceNode) {
  const std::uint64_t room = kMaxRecordBytes - isoDirectoryRecordBytes(identifierBytes, 0);
  const std::uint64_t fixed = kPxBytes + kTfBytes + (deviceNode ? kPnBytes : 0);
  const std::uint64_t nm = nmEntriesBytes(nameBytes);
  RockRidgeRecord out;
  if (fixed + nm + symlinkBytes <= room) {
    out.systemUseBytes = evenUp(fixed + nm + symlinkBytes);
    return out;
  }
  if (fixed + kCeBytes + nm <= room) {
    out.systemUseBytes = evenUp(fixed + kCeBytes + nm);
    out.continuationBytes = symlinkBytes;
    return out;
  }
  // The name is cut: the record is filled, the rest continues.
  const std::uint64_t left = room > fixed + kCeBytes ? room - fixed - kCeBytes : 0;
  const std::uint64_t nameInRecord = left > kEntryHeaderBytes ? left - kEntryHeaderBytes : 0;
  out.systemUseBytes = evenUp(fixed + kCeBytes + (nameInRecord > 0 ? left : 0));
  out.continuationBytes =
      nmEntriesBytes(nameBytes - std::min<std::uint64_t>(nameInRecord, nameBytes)) + symlinkBytes;
  return out;
}

std::uint64_t isoDirectoryRecordBytes(std::size_t identifierBytes, std::size_t systemUseBytes) {
  // The system use area starts on an even offset: an even identifier gets a
  // pad byte after it.
  const std::uint64_t head = 33 + identifierBytes + (identifierBytes % 2 == 0 ? 1 : 0);
  return head + evenUp(systemUseBytes);
}

std::uint64_t isoPathTableEntryBytes(std::size_t identifierBytes) {
  return 8 + identifierBytes + (identifierBytes % 2);
}

std::uint64_t sectorsForRecords(const std::vector<std::uint64_t>& recordBytes) {
  RecordPacker packer;
  for (const std::uint64_t bytes : recordBytes)
    packer.add(bytes);
  return packer.sectors();
}

std::uint64_t sectorsForContinuationAreas(const std::vector<std::uint64_t>& areaBytes) {
  AreaPacker packer;
  for (const std::uint64_t bytes : areaBytes)
    packer.add(bytes);
  return packer.sectors();
}

std::uint64_t rockRidgeSymlinkBytes(const std::string& target) {
  // Component lengths as SL records them: "", "." and ".." (and the root
  // before a leading slash) are flags without content.
  std::vector<std::uint64_t> contents;
  std::size_t start = 0;
  while (start <= target.size()) {
    const std::size_t slash = std::min(target.find('/', start), target.size());
    const std::string_view component(target.data() + start, slash - start);
    // A trailing slash ends the target without a component of its own.
    if (!(component.empty() && slash == target.size() && start > 0))
      contents.push_back(component == "." || component == ".." ? 0 : component.size());
    start = slash + 1;
  }
  std::uint64_t bytes = 0;
  std::uint64_t entries = 1;
  std::uint64_t used = 0;  // payload of the current entry
  for (std::uint64_t content : contents) {
    const std::uint64_t need = kSlComponentHeaderBytes + content;
    if (used + need <= kMaxEntryPayload) {
      used += need;
      bytes += need;
      continue;
    }
    // A component that does not fit begins the next entry; one larger than
    // a whole entry is cut into pieces that each carry a component header.
    if (used > 0) ++entries;
    std::uint64_t left = content;
    while (kSlComponentHeaderBytes + left > kMaxEntryPayload) {
      const std::uint64_t piece = kMaxEntryPayload - kSlComponentHeaderBytes;
      bytes += kMaxEntryPayload;
      left -= piece;
      ++entries;
    }
    used = kSlComponentHeaderBytes + left;
    bytes += used;
  }
  return bytes + entries * kEntryHeaderBytes;
}

RockRidgeRecord rockRidgeRecord(std::size_t identifierBytes, const std::string& name,
                                bool isSymlink, const std::string& linkTarget) {
  return rockRidgeRecordOfLength(identifierBytes, name.size(),
                                 isSymlink ? rockRidgeSymlinkBytes(linkTarget) : 0);
}

namespace {

// The part of a name that xorriso keeps before the number it adds, and the
// extension after it, for a number of `digits` digits; nothing where it
// gives up before that many digits.
struct NumberingParts {
  std::string base;
  std::string extension;
  bool withDot = false;
};

std::optional<NumberingParts> numberingParts(const std::string& name, bool isDirectory, int level,
                                             std::size_t digits) {
  const std::size_t maxFile = level == 1 ? 12 : 31;  // the dot included
  const std::size_t maxDirectory = level == 1 ? 8 : 31;
  NumberingParts p;
  p.base = name.substr(0, 39);
  const std::size_t dot = p.base.rfind('.');
  p.withDot = dot != std::string::npos;
  if (!p.withDot) {
    p.base.resize(std::min(p.base.size(), (isDirectory ? maxDirectory : maxFile) - digits));
    return p;
  }
  p.extension = p.base.substr(dot + 1);
  p.base.resize(dot);
  // At level 1 the extension keeps its room of three, used or not.
  std::size_t extensionRoom = level == 1 ? 3 : p.extension.size();
  if (maxFile <= extensionRoom + 1 + digits) {
    // The extension is cut to leave the base one character, but never
    // below three characters; the writer gives up before that.
    if (maxFile <= digits + 4) return std::nullopt;
    extensionRoom = maxFile - 2 - digits;
    p.extension.resize(std::min(p.extension.size(), extensionRoom));
  }
  p.base.resize(std::min(p.base.size(), maxFile - extensionRoom - 1 - digits));
  return p;
}

}  // namespace

bool numberEqualIsoNames(std::vector<std::string>& names, const std::vector<bool>& isDirectory,
                         int level) {
  const std::size_t n = names.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
  bool anyEqual = false;
  for (std::size_t i = 1; i < n && !anyEqual; ++i)
    anyEqual = names[order[i]] == names[order[i - 1]];
  if (!anyEqual) return false;
  // The writer looks names up in a table that holds each name once, for the
  // first entry with it: renaming that entry frees the name, renaming a later
  // one with the same name does not.
  std::unordered_map<std::string, std::size_t> taken;
  taken.reserve(2 * n);
  for (const std::size_t k : order)
    taken.emplace(names[k], k);
  const auto rename = [&](std::size_t k, std::string newName) {
    const auto held = taken.find(names[k]);
    if (held != taken.end() && held->second == k) taken.erase(held);
    names[k] = std::move(newName);
    taken.emplace(names[k], k);
  };
  // Numbers the entries order[i..j], which share a name, with `digits`
  // digits from 0; false when the numbers ran out.
  const auto numberGroup = [&](std::size_t i, std::size_t j, const NumberingParts& p,
                               std::size_t digits) {
    std::uint64_t limit = 1;
    for (std::size_t d = 0; d < digits; ++d)
      limit *= 10;
    std::uint64_t change = 0;
    for (std::size_t k = i; k <= j; ++k) {
      std::string candidate;
      bool ok = true;
      do {
        std::string number = std::to_string(change);
        if (number.size() < digits) number.insert(0, digits - number.size(), '0');
        candidate = p.base;
        candidate += number;
        if (p.withDot) candidate += '.';
        candidate += p.extension;
        ok = ++change <= limit;
      } while (ok && taken.count(candidate) > 0);
      if (!ok) return false;
      rename(order[k], std::move(candidate));
    }
    return true;
  };
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j + 1 < n && names[order[j + 1]] == names[order[i]])
      ++j;
    // Up to 7 digits; each count of digits is tried from 0 again, from the
    // first entry's name as the last try left it.
    for (std::size_t digits = 1; j > i && digits < 8; ++digits) {
      const std::optional<NumberingParts> parts =
          numberingParts(names[order[i]], isDirectory[order[i]], level, digits);
      if (!parts || numberGroup(i, j, *parts, digits)) break;
    }
    i = j + 1;
  }
  return true;
}

IsoLayout layOutIsoImage(const IsoTree& tree, const IsoOptions& options) {
  IsoDirectoryCost sum;
  std::uint64_t fileData = 0;
  bool tooLarge = false;
  std::unordered_set<std::uint64_t> identities;
  std::vector<const IsoEntry*> sorted;
  std::vector<IsoRecordedEntry> entries;
  std::vector<std::uint32_t> isoOrder;
  std::vector<std::uint32_t> jolietOrder;
  for (std::size_t i = 0; i < tree.directories.size(); ++i) {
    sorted.clear();
    for (const IsoEntry& e : tree.directories[i].entries)
      sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(),
              [](const IsoEntry* a, const IsoEntry* b) { return a->isoName < b->isoName; });
    entries.clear();
    isoOrder.clear();
    jolietOrder.clear();
    for (const IsoEntry* e : sorted) {
      IsoRecordedEntry r;
      r.kind = e->kind;
      r.isoIdentifierBytes = static_cast<std::uint32_t>(e->isoName.size());
      r.jolietIdentifierBytes = static_cast<std::uint32_t>(e->jolietName.size());
      r.rockRidgeNameBytes = static_cast<std::uint32_t>(e->rockRidgeName.size());
      r.size = e->size;
      if (e->kind == IsoEntryKind::Symlink) r.size = rockRidgeSymlinkBytes(e->linkTarget);
      isoOrder.push_back(static_cast<std::uint32_t>(entries.size()));
      jolietOrder.push_back(static_cast<std::uint32_t>(entries.size()));
      entries.push_back(r);
      if (e->kind != IsoEntryKind::File) continue;
      tooLarge = tooLarge || isoFileTooLarge(e->size, options.level);
      if (e->identity == 0 || identities.insert(e->identity).second)
        fileData += sectorsFor(e->size);
    }
    std::sort(jolietOrder.begin(), jolietOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
      return sorted[a]->jolietName < sorted[b]->jolietName;
    });
    sum += isoDirectoryCost(entries, isoOrder, jolietOrder, i == 0, true, options);
  }
  IsoLayout out = finishIsoLayout(sum, fileData, options);
  out.fileTooLarge = tooLarge;
  return out;
}

}  // namespace nmguard
