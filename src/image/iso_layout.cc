#include "image/iso_layout.h"

#include <algorithm>
#include <string_view>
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

bool inIsoTree(const IsoEntry& e, const IsoOptions& options) {
  return e.kind != IsoEntryKind::Symlink || options.rockRidge;
}

bool inJolietTree(const IsoEntry& e) {
  return e.kind != IsoEntryKind::Symlink;
}

struct DirectorySectors {
  std::uint64_t records = 0;
  std::uint64_t continuation = 0;
};

DirectorySectors isoDirectorySectors(const IsoTree& tree, std::size_t index,
                                     const IsoOptions& options) {
  std::vector<const IsoEntry*> entries;
  for (const IsoEntry& e : tree.directories[index].entries)
    if (inIsoTree(e, options)) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(),
            [](const IsoEntry* a, const IsoEntry* b) { return a->isoName < b->isoName; });

  std::vector<std::uint64_t> records;
  std::vector<std::uint64_t> areas;
  const bool root = index == 0;
  if (options.rockRidge) {
    // "." and ".." name nothing: PX and TF alone, and on the root's "." the
    // SP and the CE that leads to the ER.
    const std::uint64_t dotSystemUse = kPxBytes + kTfBytes;
    records.push_back(
        isoDirectoryRecordBytes(1, root ? dotSystemUse + kSpBytes + kCeBytes : dotSystemUse));
    if (root) areas.push_back(kErBytes);
    records.push_back(isoDirectoryRecordBytes(1, dotSystemUse));
  } else {
    records.push_back(isoDirectoryRecordBytes(1, 0));
    records.push_back(isoDirectoryRecordBytes(1, 0));
  }
  for (const IsoEntry* e : entries) {
    const std::uint64_t copies =
        e->kind == IsoEntryKind::File ? extentsOf(e->size, options.level) : 1;
    RockRidgeRecord rr;
    if (options.rockRidge)
      rr = rockRidgeRecord(e->isoName.size(), e->rockRidgeName, e->kind == IsoEntryKind::Symlink,
                           e->linkTarget);
    for (std::uint64_t i = 0; i < copies; ++i) {
      records.push_back(isoDirectoryRecordBytes(e->isoName.size(), rr.systemUseBytes));
      if (rr.continuationBytes > 0) areas.push_back(rr.continuationBytes);
    }
  }
  DirectorySectors out;
  out.records = sectorsForRecords(records);
  out.continuation = sectorsForContinuationAreas(areas);
  return out;
}

std::uint64_t jolietDirectorySectors(const IsoDirectory& dir) {
  std::vector<const IsoEntry*> entries;
  for (const IsoEntry& e : dir.entries)
    if (inJolietTree(e)) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(),
            [](const IsoEntry* a, const IsoEntry* b) { return a->jolietName < b->jolietName; });
  std::vector<std::uint64_t> records = {isoDirectoryRecordBytes(1, 0),
                                        isoDirectoryRecordBytes(1, 0)};
  for (const IsoEntry* e : entries) {
    // Joliet splits large files into extents as the ISO tree does.
    const std::uint64_t copies = e->kind == IsoEntryKind::File ? extentsOf(e->size, 3) : 1;
    for (std::uint64_t i = 0; i < copies; ++i)
      records.push_back(isoDirectoryRecordBytes(e->jolietName.size(), 0));
  }
  return sectorsForRecords(records);
}

// Both byte orders of a path table whose directories (all but the root)
// have identifiers of these lengths.
std::uint64_t pathTableSectors(const std::vector<std::size_t>& identifierBytes) {
  std::uint64_t bytes = isoPathTableEntryBytes(1);
  for (std::size_t n : identifierBytes)
    bytes += isoPathTableEntryBytes(n);
  return 2 * sectorsFor(bytes);
}

}  // namespace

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
  std::uint64_t sectors = 0;
  std::uint64_t used = kIsoSectorBytes;  // no sector begun yet
  for (std::uint64_t bytes : recordBytes) {
    if (bytes > kIsoSectorBytes) {
      // Not a directory record; an area this large starts a sector of its own.
      sectors += sectorsFor(bytes);
      used = bytes % kIsoSectorBytes == 0 ? kIsoSectorBytes : bytes % kIsoSectorBytes;
      continue;
    }
    if (used + bytes > kIsoSectorBytes) {
      ++sectors;
      used = 0;
    }
    used += bytes;
  }
  return sectors;
}

std::uint64_t sectorsForContinuationAreas(const std::vector<std::uint64_t>& areaBytes) {
  std::uint64_t sectors = 0;
  std::uint64_t used = kIsoSectorBytes;  // no sector begun yet
  for (std::uint64_t bytes : areaBytes) {
    if (used + bytes + kCeBytes > kIsoSectorBytes) {
      sectors += std::max<std::uint64_t>(1, sectorsFor(bytes));
      used = bytes % kIsoSectorBytes;
    } else {
      used += bytes;
    }
  }
  return sectors;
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
  const std::uint64_t room = kMaxRecordBytes - isoDirectoryRecordBytes(identifierBytes, 0);
  const std::uint64_t fixed = kPxBytes + kTfBytes;
  const std::uint64_t nm = nmEntriesBytes(name.size());
  const std::uint64_t sl = isSymlink ? rockRidgeSymlinkBytes(linkTarget) : 0;
  RockRidgeRecord out;
  if (fixed + nm + sl <= room) {
    out.systemUseBytes = evenUp(fixed + nm + sl);
    return out;
  }
  if (fixed + kCeBytes + nm <= room) {
    out.systemUseBytes = evenUp(fixed + kCeBytes + nm);
    out.continuationBytes = sl;
    return out;
  }
  // The name is cut: the record is filled, the rest continues.
  const std::uint64_t left = room > fixed + kCeBytes ? room - fixed - kCeBytes : 0;
  const std::uint64_t nameInRecord = left > kEntryHeaderBytes ? left - kEntryHeaderBytes : 0;
  out.systemUseBytes = evenUp(fixed + kCeBytes + (nameInRecord > 0 ? left : 0));
  out.continuationBytes =
      nmEntriesBytes(name.size() - std::min<std::uint64_t>(nameInRecord, name.size())) + sl;
  return out;
}

IsoLayout layOutIsoImage(const IsoTree& tree, const IsoOptions& options) {
  IsoLayout out;
  out.systemArea = kSystemAreaSectors;
  out.volumeDescriptors = options.joliet ? 3 : 2;

  std::vector<std::size_t> isoDirNames;
  std::vector<std::size_t> jolietDirNames;
  std::unordered_set<std::uint64_t> identities;
  for (std::size_t i = 0; i < tree.directories.size(); ++i) {
    const DirectorySectors iso = isoDirectorySectors(tree, i, options);
    out.isoDirectories += iso.records;
    out.continuationAreas += iso.continuation;
    if (options.joliet) out.jolietDirectories += jolietDirectorySectors(tree.directories[i]);
    for (const IsoEntry& e : tree.directories[i].entries) {
      if (e.kind == IsoEntryKind::Directory) {
        isoDirNames.push_back(e.isoName.size());
        jolietDirNames.push_back(e.jolietName.size());
      } else if (e.kind == IsoEntryKind::File) {
        if (options.level < 3 && e.size > kMaxSingleExtentFile) out.fileTooLarge = true;
        if (e.identity == 0 || identities.insert(e.identity).second)
          out.fileData += sectorsFor(e.size);
      }
    }
  }
  out.isoPathTables = pathTableSectors(isoDirNames);
  if (options.joliet) out.jolietPathTables = pathTableSectors(jolietDirNames);

  const std::uint64_t metadataEnd = out.systemArea + out.volumeDescriptors + out.isoDirectories +
                                    out.continuationAreas + out.isoPathTables +
                                    out.jolietDirectories + out.jolietPathTables;
  out.emptyBeforeData = std::max(metadataEnd + 1, kLowestDataSector) - metadataEnd;
  out.padding = options.pad ? kPaddingSectors : 0;
  out.total = metadataEnd + out.emptyBeforeData + out.fileData + out.padding;
  return out;
}

}  // namespace nmguard
