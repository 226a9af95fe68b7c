#include "check/engine/directory_check.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/iso9660.h"
#include "rules/joliet.h"
#include "rules/media.h"

namespace nmguard {
namespace {

Finding pathTooLong(DiscFormat format, EntryKind kind, std::uint64_t length) {
  Finding f{FindingKind::PathTooLong};
  f.unit = pathLengthUnit(format);
  f.limit = maxPathLength(format, kind);
  f.length = length;
  return f;
}

// A listing's entries by index: files first, then subdirectories, then
// special files (FIFOs, sockets, devices), then symbolic links (listed as
// links only when links are not followed). The formats that leave some of
// them out leave out links, or special files and links: the end of the
// range.
std::size_t entryCount(const DirectoryListing& listing) {
  return listing.files.size() + listing.subdirectories.size() + listing.specials.size() +
         listing.symlinks.size();
}

std::size_t specialBase(const DirectoryListing& listing) {
  return listing.files.size() + listing.subdirectories.size();
}

std::size_t linkBase(const DirectoryListing& listing) {
  return specialBase(listing) + listing.specials.size();
}

bool isLinkAt(const DirectoryListing& listing, std::size_t i) {
  return i >= linkBase(listing);
}

bool isSpecialAt(const DirectoryListing& listing, std::size_t i) {
  return i >= specialBase(listing) && i < linkBase(listing);
}

// The file, subdirectory or special file at index `i`, which is not a link.
const DirectoryListing::Entry& entryAt(const DirectoryListing& listing, std::size_t i) {
  const std::size_t fileCount = listing.files.size();
  if (i < fileCount) return listing.files[i];
  if (i < specialBase(listing)) return listing.subdirectories[i - fileCount];
  return listing.specials[i - specialBase(listing)];
}

std::string_view nameAt(const DirectoryListing& listing, std::size_t i) {
  if (isLinkAt(listing, i)) return listing.nameOf(listing.symlinks[i - linkBase(listing)]);
  return listing.nameOf(entryAt(listing, i));
}

std::string_view targetAt(const DirectoryListing& listing, std::size_t i) {
  return listing.targetOf(listing.symlinks[i - linkBase(listing)]);
}

// A link's or special file's name follows the rules of a file's.
EntryKind kindAt(const DirectoryListing& listing, std::size_t i) {
  const std::size_t fileCount = listing.files.size();
  return i >= fileCount && i < specialBase(listing) ? EntryKind::DirectoryEntry
                                                    : EntryKind::FileEntry;
}

// Puts into `order` the indices of the entries of `listing` (see entryCount)
// in byte order of their names, files, subdirectories, special files and
// links merged.
void pathOrder(const DirectoryListing& listing, std::vector<std::uint32_t>& order,
               std::vector<std::uint32_t>& merged) {
  const std::size_t fileCount = listing.files.size();
  const std::size_t dirCount = listing.subdirectories.size();
  order.clear();
  std::size_t f = 0;
  std::size_t d = 0;
  while (f < fileCount || d < dirCount) {
    // char_traits<char> compares as unsigned char.
    const bool fileFirst =
        d == dirCount || (f < fileCount && listing.nameOf(listing.files[f]) <
                                               listing.nameOf(listing.subdirectories[d]));
    order.push_back(static_cast<std::uint32_t>(fileFirst ? f++ : fileCount + d++));
  }
  // Each of the rarer groups, itself in name order, merged in on its own.
  const auto mergeIn = [&](std::size_t base, std::size_t count) {
    if (count == 0) return;
    merged.clear();
    std::size_t k = 0;
    for (std::size_t g = base; g < base + count; ++g) {
      const std::string_view name = nameAt(listing, g);
      while (k < order.size() && nameAt(listing, order[k]) < name)
        merged.push_back(order[k++]);
      merged.push_back(static_cast<std::uint32_t>(g));
    }
    merged.insert(merged.end(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end());
    order.swap(merged);
  };
  mergeIn(specialBase(listing), listing.specials.size());
  mergeIn(linkBase(listing), listing.symlinks.size());
}

// Returns true when "a/" sorts before "b/".
bool subtreeBefore(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = a.substr(0, n).compare(b.substr(0, n));
  if (c != 0) return c < 0;
  if (a.size() == b.size()) return false;
  // One is a prefix of the other: the shorter one's '/' meets the longer
  // one's next byte.
  const auto slash = static_cast<unsigned char>('/');
  return a.size() < b.size() ? slash < static_cast<unsigned char>(b[n])
                             : static_cast<unsigned char>(a[n]) < slash;
}

// Returns true when the name `name` sorts before "directory/". Names hold
// no '/'.
bool nameBeforeSubtree(std::string_view name, std::string_view directory) {
  const std::size_t n = std::min(name.size(), directory.size());
  const int c = name.substr(0, n).compare(directory.substr(0, n));
  if (c != 0) return c < 0;
  return name.size() <= directory.size() ||
         static_cast<unsigned char>(name[n]) < static_cast<unsigned char>('/');
}

}  // namespace

namespace {

// Lays the directory's names out in path order in `result`, with the place
// of each subdirectory's subtree among them. Returns the listing index of
// each path position in `order` and the reverse in `position`.
void arrangeInPathOrder(const DirectoryListing& listing, CheckedDirectory& result,
                        std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& position,
                        std::vector<std::uint32_t>& merged) {
  const std::size_t fileCount = listing.files.size();
  const std::size_t total = entryCount(listing);
  pathOrder(listing, order, merged);
  position.assign(total, 0);
  std::size_t nameBytes = 0;
  for (std::size_t i = 0; i < total; ++i)
    nameBytes += nameAt(listing, i).size();
  result.names.reserve(nameBytes);
  result.nameEnds.reserve(total);
  result.isDirectory.reserve(total);
  if (!listing.symlinks.empty()) result.isSymlink.assign(total, false);
  if (!listing.specials.empty()) result.isSpecial.assign(total, false);
  for (std::size_t p = 0; p < total; ++p) {
    position[order[p]] = static_cast<std::uint32_t>(p);
    result.names += nameAt(listing, order[p]);
    result.nameEnds.push_back(static_cast<std::uint32_t>(result.names.size()));
    result.isDirectory.push_back(kindAt(listing, order[p]) == EntryKind::DirectoryEntry);
    if (isLinkAt(listing, order[p])) result.isSymlink[p] = true;
    if (isSpecialAt(listing, order[p])) result.isSpecial[p] = true;
  }
  result.subtrees.reserve(listing.subdirectories.size());
  for (std::size_t d = 0; d < listing.subdirectories.size(); ++d) {
    const std::string_view name = listing.nameOf(listing.subdirectories[d]);
    std::uint32_t low = 0;
    auto high = static_cast<std::uint32_t>(total);
    while (low < high) {
      const std::uint32_t mid = low + (high - low) / 2;
      if (nameBeforeSubtree(result.nameOf(mid), name)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    result.subtrees.push_back({low, position[fileCount + d], CheckedDirectory::kNotEntered});
  }
  std::sort(result.subtrees.begin(), result.subtrees.end(),
            [&](const CheckedDirectory::Subtree& a, const CheckedDirectory::Subtree& b) {
              return subtreeBefore(result.nameOf(a.entry), result.nameOf(b.entry));
            });
  result.subtreeOfSubdirectory.resize(listing.subdirectories.size());
  for (std::size_t k = 0; k < result.subtrees.size(); ++k) {
    const std::size_t d = order[result.subtrees[k].entry] - fileCount;
    result.subtreeOfSubdirectory[d] = static_cast<std::uint32_t>(k);
  }
}

}  // namespace

// Storage each walk thread keeps from one directory to the next: a
// directory of thousands of names then allocates nothing but its result.
// Names are decoded one at a time; what outlives an entry is its keys, a
// few bytes each, so a directory of a million names stays small.
struct CheckScratch {
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> position;
  std::vector<std::uint32_t> merged32;
  DecodedName decoded;
  ClashList clashes[kDiscFormatCount];
  std::vector<Finding> found[kDiscFormatCount];
  std::string streams[kDiscFormatCount];
  // One format's clash keys at a time, back to back in path order.
  std::string keys;
  std::vector<std::uint32_t> keyEnds;
  std::vector<std::uint32_t> table;   // hash slots: a path position, or kEmptySlot
  std::vector<std::uint32_t> first;   // of each entry: the first entry with its key
  std::vector<std::uint32_t> second;  // of a first entry: the next with its key, or kEmptySlot
  std::string key;
  std::string merged;  // clash findings encoded for mergeClashes
  std::vector<std::uint32_t> insertAt;
  std::vector<std::uint32_t> clashEnds;
  // In path order: each entry's identifier lengths in the ISO 9660 and the
  // Joliet tree, and (with Joliet's path limit) whether it is left out of
  // the Joliet tree.
  std::vector<std::uint8_t> isoIdentifierBytes;
  std::vector<std::uint8_t> jolietIdentifierBytes;
  std::vector<char> outOfJoliet;
  std::vector<std::uint32_t> isoOrder;
  std::vector<std::uint32_t> jolietOrder;
  std::vector<std::uint32_t> linkedNames;  // name offsets of files with several names
};

namespace {

constexpr std::uint32_t kEmptySlot = UINT32_MAX;

// Directories of at least this many entries get their finding streams
// reserved up front, at this many bytes an entry: every finding one entry
// can have in one format (a name, two parts too long, a character, the
// depth, the path, the size, a clash), each at most a head and four values
// of five bytes.
constexpr std::size_t kLargeDirectory = 65536;
constexpr std::size_t kMostFindingBytesPerEntry = std::size_t{8} * 21;

std::string_view keyAt(const CheckScratch& s, std::uint32_t p) {
  const std::uint32_t begin = p == 0 ? 0 : s.keyEnds[p - 1];
  return std::string_view(s.keys).substr(begin, s.keyEnds[p] - begin);
}

// Finds the clashes among the keys in `s` (in path order) of all but the
// last `links` entries in listing order (the symbolic links), as (path
// position, path position of the other entry), sorted. Each clashing
// entry's other is the first entry with its key in listing order, or the
// second when it is the first itself, as findClashes names it.
void findKeyClashes(CheckScratch& s, std::size_t links, ClashList& found) {
  const std::size_t total = s.order.size();
  // A hash table of the first entry with each key, in listing order: one
  // probe per name, where most directories have no clash at all.
  std::size_t slots = 16;
  while (slots < 2 * total)
    slots *= 2;
  s.table.assign(slots, kEmptySlot);
  s.first.resize(total);
  s.second.assign(total, kEmptySlot);
  // Links are left out of every format whose names can clash.
  const std::size_t recorded = total - links;
  for (std::size_t i = 0; i < recorded; ++i) {
    const std::uint32_t p = s.position[i];
    const std::string_view key = keyAt(s, p);
    // FNV-1a: short keys, and nothing depends on where a key lands.
    std::uint64_t hash = 0xcbf29ce484222325U;
    for (const char c : key)
      hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
    for (std::size_t slot = hash & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      const std::uint32_t holder = s.table[slot];
      if (holder == kEmptySlot) {
        s.table[slot] = p;
        s.first[p] = p;
        break;
      }
      if (keyAt(s, holder) == key) {
        s.first[p] = holder;
        if (s.second[holder] == kEmptySlot) s.second[holder] = p;
        break;
      }
    }
  }
  for (std::uint32_t p = 0; p < total; ++p) {
    if (s.order[p] >= recorded) continue;  // a link
    const std::uint32_t first = s.first[p];
    if (s.second[first] == kEmptySlot) continue;  // alone with its key
    found.emplace_back(p, first == p ? s.second[first] : first);
  }
}

// Puts the clash keys of `format` for the entries of `listing`, in path
// order, into s.keys. Names of ASCII bytes are not decoded: their keys are
// made from the bytes.
void computeKeys(Writer writer, DiscFormat format, const DirectoryListing& listing,
                 CheckScratch& s) {
  // Joliet's and UDF's keys of a plain name are the same: its A-Z folded.
  const bool joliet = windowsShowsNames(format);
  const bool dCharacters = formatRule(format).scheme == NameScheme::DCharacters;
  // A writer that maps a name byte by byte reads no characters of it.
  const bool bytesOnly = dCharacters && mapsIsoNamesByByte(writer);
  s.keys.clear();
  s.keyEnds.clear();
  for (const std::uint32_t i : s.order) {
    const std::string_view name = nameAt(listing, i);
    const EntryKind kind = kindAt(listing, i);
    // Plain names are their Joliet keys once A-Z are folded.
    if (joliet && isPlainName(name)) {
      for (const char c : name)
        s.keys.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
    } else {
      if (bytesOnly || (dCharacters && std::none_of(name.begin(), name.end(),
                                                    [](char c) { return (c & 0x80) != 0; }))) {
        s.decoded.bytes = name;
        s.decoded.ascii = true;
      } else {
        decodeName(name, s.decoded);
      }
      clashKeyInto(writer, format, kind, s.decoded, s.key);
      s.keys += s.key;
    }
    s.keyEnds.push_back(static_cast<std::uint32_t>(s.keys.size()));
  }
}

// Puts each clash of `clashes` (sorted by entry) into the encoded findings
// of `stream` after the entry's other findings. In place, from the end: a
// copy of a large directory's findings would be as large as they are.
void mergeClashes(const ClashList& clashes, std::string& stream, std::string& encoded,
                  std::vector<std::uint32_t>& insertAt, std::vector<std::uint32_t>& clashEnds) {
  // Where each clash goes in the stream as it is, and the clashes encoded
  // back to back, small beside the stream.
  insertAt.clear();
  clashEnds.clear();
  encoded.clear();
  std::size_t offset = 0;
  StoredFinding f;
  for (const auto& [entry, other] : clashes) {
    while (offset < stream.size()) {
      const std::size_t next = readFinding(stream, offset, f);
      if (f.entry > entry) break;
      offset = next;
    }
    insertAt.push_back(static_cast<std::uint32_t>(offset));
    Finding clash{FindingKind::Clash};
    clash.other = other;
    encodeFinding(encoded, entry, clash);
    clashEnds.push_back(static_cast<std::uint32_t>(encoded.size()));
  }
  const std::size_t oldSize = stream.size();
  stream.resize(oldSize + encoded.size());
  char* const data = stream.data();
  std::size_t end = oldSize;  // the old stream's bytes before `end` are still in place
  std::size_t to = stream.size();
  for (std::size_t k = clashes.size(); k-- > 0;) {
    const std::size_t at = insertAt[k];
    to -= end - at;
    std::memmove(data + to, data + at, end - at);
    end = at;
    const std::size_t clashBegin = k == 0 ? 0 : clashEnds[k - 1];
    const std::size_t clashBytes = clashEnds[k] - clashBegin;
    to -= clashBytes;
    std::memcpy(data + to, encoded.data() + clashBegin, clashBytes);
  }
}

// The units of a Joliet key, which holds each recorded character once.
std::uint32_t utf16UnitsOf(std::string_view utf8) {
  std::uint32_t units = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0U) != 0x80U) ++units;  // a lead byte or ASCII
    if (b >= 0xF0U) ++units;            // four bytes: a surrogate pair
  }
  return units;
}

}  // namespace

// What the checks of one entry need to know of it.
struct EntryFacts {
  EntryKind kind;
  const DecodedName& decoded;
  bool plain;                     // a name no rule but ISO 9660's can fail
  std::uint64_t size;             // files only
  std::uint64_t subLevel;         // the level of a subdirectory here
  std::uint64_t directoryLength;  // the directory's path length in the format, plus 1
};

namespace {

// Appends the findings of `format` on one entry, all but clashes, as
// `writer` records it; file sizes as checkFileSize takes them.
void appendFindings(Writer writer, DiscFormat format, const EntryFacts& entry, bool multiExtent,
                    std::uint64_t oneExtent, std::vector<Finding>& found) {
  const FormatRule& rule = formatRule(format);
  const bool isDirectory = entry.kind == EntryKind::DirectoryEntry;
  if (!entry.plain || rule.scheme == NameScheme::DCharacters) {
    appendEntryNameFindings(format, entry.kind, entry.decoded, found);
    appendWriterNameFindings(writer, format, entry.kind, entry.decoded, found);
  }
  if (const std::optional<Finding> f = checkWindowsName(format, entry.decoded.bytes))
    found.push_back(*f);
  if (isDirectory) {
    if (const std::optional<Finding> f = checkDepth(format, entry.subLevel)) found.push_back(*f);
  }
  // No unit counts a name longer than twice its bytes, and an ISO 9660 file
  // identifier adds its dot and ";1": most names are far enough below the
  // limit not to be measured.
  const std::uint64_t pathLimit = maxPathLength(format, entry.kind);
  if (pathLimit != kNoLimit &&
      saturatingAdd(entry.directoryLength, 2 * std::uint64_t{entry.decoded.bytes.size()} + 3) >
          pathLimit) {
    const std::uint64_t length =
        saturatingAdd(entry.directoryLength, nameLength(format, entry.kind, entry.decoded));
    if (length > pathLimit) found.push_back(pathTooLong(format, entry.kind, length));
  }
  if (!isDirectory) {
    if (const std::optional<Finding> f = checkFileSize(format, entry.size, multiExtent, oneExtent))
      found.push_back(*f);
  }
}

}  // namespace

void DirectoryChecker::chooseKeyedFormats(std::size_t longestName, bool keyed[kDiscFormatCount],
                                          std::size_t keySource[kDiscFormatCount]) const {
  // Rock Ridge records names as they are, so its names never clash. A
  // format with the name rules of one
  // before it has its clashes, and so has Joliet-long those of Joliet while
  // no name is cut by either.
  const auto joliet = static_cast<std::size_t>(DiscFormat::Joliet);
  const auto jolietLong = static_cast<std::size_t>(DiscFormat::JolietLong);
  const bool jolietKeysAgree = longestName <= formatRule(DiscFormat::Joliet).maxFileName;
  for (std::size_t f = 0; f < kDiscFormatCount; ++f) {
    keyed[f] = false;
    keySource[f] = f;
    const bool needed = selected_[f] || f == layoutLevel_ || f == layoutJoliet_;
    if (!needed || kAllDiscFormats[f] == DiscFormat::RockRidge) continue;
    if (nameTwin_[f] != kNoTwin) {
      keySource[f] = nameTwin_[f];
    } else if (f == jolietLong && jolietKeysAgree &&
               (selected_[joliet] || layoutJoliet_ == joliet)) {
      keySource[f] = joliet;
    } else {
      keyed[f] = true;
    }
  }
}

void DirectoryChecker::entryFindings(DiscFormat format, const EntryFacts& entry,
                                     const CheckScratch& s, std::vector<Finding>& found) const {
  const std::size_t twin = nameTwin_[static_cast<std::size_t>(format)];
  if (twin == kNoTwin) {
    appendFindings(plan_.writer, format, entry, multiExtent_, largestOneExtentFile(plan_.writer),
                   found);
    return;
  }
  // The same names, depths and paths: only the file size is its own.
  for (const Finding& f : s.found[twin]) {
    if (f.kind != FindingKind::FileTooLarge && f.kind != FindingKind::Clash) found.push_back(f);
  }
  if (entry.kind == EntryKind::FileEntry) {
    if (const std::optional<Finding> f =
            checkFileSize(format, entry.size, multiExtent_, largestOneExtentFile(plan_.writer)))
      found.push_back(*f);
  }
}

void DirectoryChecker::check(const DirectoryListing& listing, CheckedDirectory& result) const {
  thread_local CheckScratch s;
  const std::string& rel = result.path;
  const auto joliet = static_cast<std::size_t>(DiscFormat::Joliet);
  DirectoryFacts d;
  // The root is level 1, so a subdirectory of `rel` is at its component
  // count plus 2.
  d.subLevel =
      rel.empty() ? 2 : 3 + static_cast<std::uint64_t>(std::count(rel.begin(), rel.end(), '/'));
  // A path below the root is the directory's path, a separator and the
  // name; both lengths are additive per component.
  for (const DiscFormat format : formats_) {
    if (formatRule(format).maxPathLength == kNoLimit) continue;
    // The root's own share (Joliet counts two bytes for it), else the
    // directory's path and a separator.
    d.pathLength[static_cast<std::size_t>(format)] =
        rel.empty() ? pathLength(format, rel) : saturatingAdd(pathLength(format, rel), 1);
  }
  // xorriso's Joliet path limit leaves entries out of the Joliet tree;
  // -joliet-long lifts it.
  d.jolietPathRule = plan_.iso.joliet && !plan_.jolietLong && limitsJolietPath(plan_.writer);
  d.jolietDirectoryOut =
      selected_[joliet] && !rel.empty() &&
      d.pathLength[joliet] - 1 > maxPathLength(DiscFormat::Joliet, EntryKind::DirectoryEntry);
  d.emptied =
      !plan_.iso.rockRidge && emptiesDeepDirectories(plan_.writer) && d.subLevel > kEmptiedLevel;

  arrangeInPathOrder(listing, result, s.order, s.position, s.merged32);
  startScratch(listing, s);
  // Every name read once, in path order.
  for (std::size_t p = 0; p < s.order.size(); ++p)
    checkEntry(listing, d, p, result, s);
  addClashes(listing, result, s);
  layOutDirectory(listing, result, s, d.pathLength[joliet]);
  if (plan_.genisoimageLayout()) addUdfDirectory(listing, result, s);
}

void DirectoryChecker::startScratch(const DirectoryListing& listing, CheckScratch& s) const {
  const std::size_t total = s.order.size();
  std::size_t nameBytes = 0;
  for (std::size_t i = 0; i < total; ++i)
    nameBytes += nameAt(listing, i).size();
  // A key is about as long as its name (level 1 adds a dot to a name
  // without one): reserved once, a large directory's keys are not copied as
  // they grow.
  s.keys.reserve(nameBytes + total);
  s.keyEnds.reserve(total);
  for (ClashList& clashes : s.clashes)
    clashes.clear();
  for (std::string& stream : s.streams)
    stream.clear();
  // A stream that doubles as it grows holds the old copy and the new at
  // once; for a large directory, room for the most its entries could find
  // is reserved instead, which costs address space, not memory, until
  // written.
  if (total >= kLargeDirectory) {
    for (std::size_t f = 0; f < kDiscFormatCount; ++f) {
      if (selected_[f]) s.streams[f].reserve(total * kMostFindingBytesPerEntry);
    }
  }
  const bool jolietPathRule =
      plan_.iso.joliet && !plan_.jolietLong && limitsJolietPath(plan_.writer);
  s.isoIdentifierBytes.assign(total, 0);
  s.jolietIdentifierBytes.assign(total, 0);
  s.outOfJoliet.assign(jolietPathRule ? total : 0, 0);
}

void DirectoryChecker::addWriterCut(DiscFormat format, EntryKind kind, const DecodedName& decoded,
                                    std::vector<Finding>& found) const {
  const auto tooLong = [](const Finding& f) { return f.kind == FindingKind::TooLong; };
  // A UDF name the writer cuts as it cuts the Joliet name; a name of no
  // more bytes than that limit has no more UTF-16 units either.
  const DiscFormat naming = plan_.namingFormat(format);
  if (naming != format && decoded.bytes.size() > formatRule(naming).maxFileName &&
      std::none_of(found.begin(), found.end(), tooLong)) {
    const std::vector<Finding> asNamed = checkEntryName(naming, kind, decoded.bytes);
    const auto cut = std::find_if(asNamed.begin(), asNamed.end(), tooLong);
    if (cut != asNamed.end()) found.insert(found.begin(), *cut);
  }
  if (cutOnlyByWriter(format, kind, decoded, found)) {
    Finding cut{FindingKind::TooLong};
    cut.unit = LengthUnit::Characters;
    cut.length = decoded.chars.size();
    cut.limit = isoDirectoryNameLimit(plan_.writer);
    found.insert(found.begin(), cut);
  }
}

bool DirectoryChecker::cutOnlyByWriter(DiscFormat format, EntryKind kind,
                                       const DecodedName& decoded,
                                       const std::vector<Finding>& found) const {
  return writerCutsDirectoryName(plan_.writer, format, kind, decoded.chars.size()) &&
         std::none_of(found.begin(), found.end(),
                      [](const Finding& f) { return f.kind == FindingKind::TooLong; });
}

void DirectoryChecker::checkEntry(const DirectoryListing& listing, const DirectoryFacts& d,
                                  std::size_t p, CheckedDirectory& result, CheckScratch& s) const {
  const auto joliet = static_cast<std::size_t>(DiscFormat::Joliet);
  const std::size_t i = s.order[p];
  const bool isLink = isLinkAt(listing, i);
  const bool isSpecial = isSpecialAt(listing, i);
  const EntryKind kind = kindAt(listing, i);
  const bool isDirectory = kind == EntryKind::DirectoryEntry;
  const std::string_view name = nameAt(listing, i);
  // A special file has no data: an empty file where it is recorded.
  const bool isFile = !isDirectory && !isLink && !isSpecial;
  const std::uint64_t size = isFile ? entryAt(listing, i).size : 0;
  decodeName(name, s.decoded);
  const bool plain = isPlainName(name);
  if (isFile) {
    result.bytes = saturatingAdd(result.bytes, size);
    result.fileSectors = saturatingAdd(result.fileSectors, fileSectors(size));
    if (size > largestOneExtentFile(plan_.writer)) ++result.largeFiles;
  }
  const auto pathFinding = [](const Finding& f) { return f.kind == FindingKind::PathTooLong; };
  for (std::size_t fi = 0; fi < kDiscFormatCount; ++fi) {
    if (!selected_[fi]) continue;
    const DiscFormat format = kAllDiscFormats[fi];
    std::vector<Finding>& found = s.found[fi];
    found.clear();
    if (isLink && (format != DiscFormat::RockRidge || !plan_.recordsLinks())) {
      // Only Rock Ridge records a link; the others leave it out, or with
      // Rock Ridge record an empty file, whose name is then checked too.
      // A twin's findings, copied, hold its SymbolicLink finding already.
      if (!linksRecorded_[fi] || nameTwin_[fi] == kNoTwin)
        found.push_back(Finding{FindingKind::SymbolicLink});
      if (linksRecorded_[fi]) {
        const EntryFacts facts{kind, s.decoded, plain, 0, d.subLevel, d.pathLength[fi]};
        entryFindings(format, facts, s, found);
      }
    } else if (isSpecial && !specialsRecorded_[fi]) {
      // Left out as a link is, with no name to check.
      found.push_back(Finding{FindingKind::SymbolicLink});
    } else {
      const EntryFacts facts{kind, s.decoded, plain, size, d.subLevel, d.pathLength[fi]};
      entryFindings(format, facts, s, found);
      addWriterCut(format, kind, s.decoded, found);
      // Below a directory left out of the Joliet tree, the directory's
      // finding covers every path; a writer without the path limit makes
      // none.
      if (fi == joliet && (d.jolietDirectoryOut || !limitsJolietPath(plan_.writer)))
        found.erase(std::remove_if(found.begin(), found.end(), pathFinding), found.end());
      if (d.emptied) {
        // Lost with the directory's contents, whatever else its name
        // would have met.
        found.clear();
        Finding deep{FindingKind::TooDeep};
        deep.unit = LengthUnit::Levels;
        deep.limit = kEmptiedLevel;
        deep.length = d.subLevel;
        found.push_back(deep);
      }
    }
    for (const Finding& f : found)
      encodeFinding(s.streams[fi], p, f);
    result.findingCounts[fi] += found.size();
  }
  if (d.jolietPathRule)
    s.outOfJoliet[p] =
        std::any_of(s.found[joliet].begin(), s.found[joliet].end(), pathFinding) ? 1 : 0;
}

void DirectoryChecker::addClashes(const DirectoryListing& listing, CheckedDirectory& result,
                                  CheckScratch& s) const {
  std::size_t longestName = 0;  // in bytes, which no unit exceeds
  for (std::size_t i = 0; i < s.order.size(); ++i)
    longestName = std::max<std::size_t>(longestName, nameAt(listing, i).size());
  bool keyed[kDiscFormatCount];
  std::size_t keySource[kDiscFormatCount];
  chooseKeyedFormats(longestName, keyed, keySource);
  // One keyed format at a time, so that a directory of a million names
  // holds one format's keys, not every format's.
  s.isoOrder.clear();
  s.jolietOrder.clear();
  for (std::size_t fi = 0; fi < kDiscFormatCount; ++fi) {
    if (!keyed[fi]) continue;
    computeKeys(plan_.writer, kAllDiscFormats[fi], listing, s);
    if (s.order.size() > 1) findKeyClashes(s, leftOutAtEnd(listing, fi), s.clashes[fi]);
    if (fi == keySource[layoutLevel_]) recordIsoIdentifiers(listing, s);
    if (plan_.iso.joliet && fi == keySource[layoutJoliet_]) recordJolietIdentifiers(listing, s);
  }
  addRefusedJolietNames(listing, s);
  for (std::size_t fi = 0; fi < kDiscFormatCount; ++fi) {
    if (!selected_[fi]) continue;
    const ClashList& clashes = s.clashes[keySource[fi]];
    if (clashes.empty()) continue;
    mergeClashes(clashes, s.streams[fi], s.merged, s.insertAt, s.clashEnds);
    result.findingCounts[fi] += clashes.size();
  }
  // Handed over, not copied: the scratch grows its streams again.
  for (std::size_t f = 0; f < kDiscFormatCount; ++f) {
    if (s.streams[f].empty()) continue;
    result.findings.push_back({kAllDiscFormats[f], std::string()});
    result.findings.back().encoded.swap(s.streams[f]);
  }
}

void DirectoryChecker::addRefusedJolietNames(const DirectoryListing& listing,
                                             CheckScratch& s) const {
  if (!plan_.iso.joliet || s.order.size() < 2) return;
  const DiscFormat format = plan_.jolietFormat();
  const std::size_t bytes = jolietRefusalBytes(plan_.writer, format);
  if (bytes == 0) return;
  // Names of fewer bytes are keys of their own: distinct names equal in
  // their first bytes are both that long.
  s.keys.clear();
  s.keyEnds.clear();
  for (const std::uint32_t i : s.order) {
    s.keys += nameAt(listing, i).substr(0, bytes);
    s.keyEnds.push_back(static_cast<std::uint32_t>(s.keys.size()));
  }
  ClashList refused;
  findKeyClashes(s, listing.symlinks.size(), refused);
  if (refused.empty()) return;
  // One clash an entry, the refused one first: it is what the image comes
  // to.
  ClashList& clashes = s.clashes[static_cast<std::size_t>(format)];
  ClashList merged;
  merged.reserve(clashes.size() + refused.size());
  std::size_t k = 0;
  for (const auto& clash : refused) {
    while (k < clashes.size() && clashes[k].first < clash.first)
      merged.push_back(clashes[k++]);
    if (k < clashes.size() && clashes[k].first == clash.first) ++k;
    merged.push_back(clash);
  }
  merged.insert(merged.end(), clashes.begin() + static_cast<std::ptrdiff_t>(k), clashes.end());
  clashes.swap(merged);
}

void DirectoryChecker::addUdfDirectory(const DirectoryListing& listing, CheckedDirectory& result,
                                       CheckScratch& s) const {
  s.linkedNames.clear();
  for (const DirectoryListing::LinkedFile& f : listing.linkedFiles)
    s.linkedNames.push_back(f.nameOffset);
  std::sort(s.linkedNames.begin(), s.linkedNames.end());
  const std::string& rel = result.path;
  const std::size_t depth =
      rel.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/'));
  result.udf = UdfLayoutAccumulator(udfOptions_);
  result.udf.beginDirectory(depth);
  for (const std::uint32_t i : s.order) {
    UdfEntry u;
    u.name = nameAt(listing, i);
    if (isLinkAt(listing, i)) {
      if (!plan_.recordsLinks()) continue;  // in no tree
      u.kind = UdfEntryKind::Symlink;
    } else if (isSpecialAt(listing, i)) {
      u.kind = UdfEntryKind::File;  // an empty one, as genisoimage records it
    } else {
      const DirectoryListing::Entry& e = entryAt(listing, i);
      u.kind = i >= listing.files.size() ? UdfEntryKind::Directory : UdfEntryKind::File;
      u.size = u.kind == UdfEntryKind::File ? e.size : 0;
      u.hardLinked = std::binary_search(s.linkedNames.begin(), s.linkedNames.end(), e.nameOffset);
    }
    result.udf.addEntry(u);
  }
  result.udf.endDirectory();
}

void DirectoryChecker::recordIsoIdentifiers(const DirectoryListing& listing,
                                            CheckScratch& s) const {
  const auto total = static_cast<std::uint32_t>(s.order.size());
  const auto isDirectoryAt = [&](std::uint32_t p) {
    return kindAt(listing, s.order[p]) == EntryKind::DirectoryEntry;
  };
  // With Rock Ridge a symbolic link has a record, and its identifier is
  // numbered with the others; so has a special file where it is recorded.
  const auto recorded = [&](std::uint32_t p) {
    const std::uint32_t i = s.order[p];
    if (isLinkAt(listing, i)) return linksRecorded_[layoutLevel_];
    return !isSpecialAt(listing, i) || specialsRecorded_[layoutLevel_];
  };
  for (std::uint32_t p = 0; p < total; ++p) {
    const auto keyBytes = static_cast<std::uint32_t>(keyAt(s, p).size());
    s.isoIdentifierBytes[p] = static_cast<std::uint8_t>(isDirectoryAt(p) ? keyBytes : keyBytes + 2);
  }
  // Records come in the order of their identifiers; equal ones, which the
  // writer numbers, in the order of their names.
  s.isoOrder.resize(total);
  for (std::uint32_t p = 0; p < total; ++p)
    s.isoOrder[p] = p;
  std::sort(s.isoOrder.begin(), s.isoOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = keyAt(s, a).compare(keyAt(s, b));
    return c != 0 ? c < 0 : a < b;
  });
  std::uint32_t previous = kEmptySlot;
  bool equal = false;
  for (const std::uint32_t p : s.isoOrder) {
    if (!recorded(p)) continue;
    if (previous != kEmptySlot && keyAt(s, previous) == keyAt(s, p)) {
      equal = true;
      break;
    }
    previous = p;
  }
  if (!equal) return;
  // Numbered as the writer numbers them; only a directory with equal
  // identifiers pays for their copies.
  std::vector<std::string> names;
  std::vector<bool> isDirectory;
  std::vector<std::uint32_t> positions;
  for (std::uint32_t p = 0; p < total; ++p) {
    if (!recorded(p)) continue;
    names.emplace_back(keyAt(s, p));
    isDirectory.push_back(isDirectoryAt(p));
    positions.push_back(p);
  }
  numberEqualIsoNames(names, isDirectory, plan_.iso.level);
  std::vector<std::uint32_t> byName(names.size());
  for (std::uint32_t k = 0; k < byName.size(); ++k) {
    byName[k] = k;
    const auto bytes = static_cast<std::uint32_t>(names[k].size());
    s.isoIdentifierBytes[positions[k]] =
        static_cast<std::uint8_t>(isDirectory[k] ? bytes : bytes + 2);
  }
  std::sort(byName.begin(), byName.end(),
            [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  s.isoOrder.clear();
  for (const std::uint32_t k : byName)
    s.isoOrder.push_back(positions[k]);
  for (std::uint32_t p = 0; p < total; ++p) {
    if (!recorded(p)) s.isoOrder.push_back(p);
  }
}

void DirectoryChecker::recordJolietIdentifiers(const DirectoryListing& listing,
                                               CheckScratch& s) const {
  const auto total = static_cast<std::uint32_t>(s.order.size());
  for (std::uint32_t p = 0; p < total; ++p) {
    // Neither writer puts ";1" on a Joliet file name.
    s.jolietIdentifierBytes[p] = static_cast<std::uint8_t>(2 * utf16UnitsOf(keyAt(s, p)));
  }
  // The records are sorted by the names as recorded, case and all, not by
  // the folded keys: plain names are recorded as they are.
  const auto format = static_cast<DiscFormat>(layoutJoliet_);
  s.keys.clear();
  s.keyEnds.clear();
  for (const std::uint32_t i : s.order) {
    const std::string_view name = nameAt(listing, i);
    if (isPlainName(name)) {
      s.keys += name;
    } else {
      decodeName(name, s.decoded);
      jolietNameInto(plan_.writer, format, kindAt(listing, i), s.decoded, s.key);
      s.keys += s.key;
    }
    s.keyEnds.push_back(static_cast<std::uint32_t>(s.keys.size()));
  }
  s.jolietOrder.resize(total);
  for (std::uint32_t p = 0; p < total; ++p)
    s.jolietOrder[p] = p;
  std::sort(s.jolietOrder.begin(), s.jolietOrder.end(),
            [&](std::uint32_t a, std::uint32_t b) { return keyAt(s, a) < keyAt(s, b); });
}

void DirectoryChecker::layOutDirectory(const DirectoryListing& listing, CheckedDirectory& result,
                                       CheckScratch& s, std::uint64_t jolietDirectoryLength) const {
  // A directory over the Joliet path limit is left out of the Joliet tree
  // with everything below it.
  const bool inJolietTree =
      !plan_.iso.joliet || plan_.jolietLong || !limitsJolietPath(plan_.writer) ||
      result.path.empty() ||
      jolietDirectoryLength - 1 <= maxPathLength(DiscFormat::Joliet, EntryKind::DirectoryEntry);
  // Each record made as it is laid out, from the listing and the
  // identifier lengths: a directory of a million names keeps two bytes an
  // entry for it, not a record.
  const auto entryAt = [&](std::uint32_t p) {
    const std::uint32_t i = s.order[p];
    IsoRecordedEntry r;
    const bool isLink = isLinkAt(listing, i);
    const bool isSpecial = isSpecialAt(listing, i);
    const bool isDirectory = kindAt(listing, i) == EntryKind::DirectoryEntry;
    r.kind = isLink        ? IsoEntryKind::Symlink
             : isSpecial   ? IsoEntryKind::Special
             : isDirectory ? IsoEntryKind::Directory
                           : IsoEntryKind::File;
    if (isLink) {
      r.size = rockRidgeSymlinkBytes(std::string(targetAt(listing, i)));
    } else if (isSpecial) {
      r.size =
          ::nmguard::entryAt(listing, i).size == DirectoryListing::kDeviceNode ? kIsoDeviceNode : 0;
    } else if (!isDirectory) {
      r.size = ::nmguard::entryAt(listing, i).size;
    }
    r.isoIdentifierBytes = s.isoIdentifierBytes[p];
    r.jolietIdentifierBytes = s.jolietIdentifierBytes[p];
    r.rockRidgeNameBytes = static_cast<std::uint32_t>(nameAt(listing, i).size());
    r.inJoliet = s.outOfJoliet.empty() || s.outOfJoliet[p] == 0;
    return r;
  };
  result.layout = isoDirectoryCost(entryAt, s.isoOrder, s.jolietOrder, result.path.empty(),
                                   inJolietTree, layoutOptions_);
}

DirectoryChecker::DirectoryChecker(const std::vector<DiscFormat>& formats, const ImagePlan& plan)
    : formats_(formats), multiExtent_(plan.multiExtentFiles()), plan_(plan) {
  layoutOptions_ = plan_.iso;
  layoutOptions_.symlinksInJoliet = recordsLinksAsEmptyFiles(plan_.writer, DiscFormat::Joliet);
  layoutOptions_.symlinksRecorded = plan_.recordsLinks();
  layoutOptions_.specialsWithoutRockRidge =
      recordsSpecialFiles(plan_.writer, DiscFormat::Iso9660Level1, false);
  layoutOptions_.specialsInJoliet =
      recordsSpecialFiles(plan_.writer, DiscFormat::Joliet, plan_.iso.rockRidge);
  layoutOptions_.recordsEndBeforeSectorEnd = recordsEndBeforeSectorEnd(plan_.writer);
  udfOptions_.level = plan_.iso.level;
  udfOptions_.rockRidge = plan_.iso.rockRidge;
  udfOptions_.joliet = plan_.iso.joliet;
  udfOptions_.jolietLong = plan_.jolietLong;
  udfOptions_.pad = plan_.iso.pad;
  udfOptions_.udf = plan_.udf;
  layoutLevel_ = static_cast<std::size_t>(plan_.isoLevel);
  if (plan_.iso.joliet) layoutJoliet_ = static_cast<std::size_t>(plan_.jolietFormat());
  for (const DiscFormat format : formats)
    selected_[static_cast<std::size_t>(format)] = true;
  for (std::size_t f = 0; f < kDiscFormatCount; ++f) {
    linksRecorded_[f] = plan_.linksAsEmptyFiles(kAllDiscFormats[f]);
    specialsRecorded_[f] =
        recordsSpecialFiles(plan_.writer, kAllDiscFormats[f], plan_.iso.rockRidge);
  }
  // Formats are checked in table order, so a twin is always checked first.
  for (std::size_t f = 0; f < kDiscFormatCount; ++f) {
    nameTwin_[f] = kNoTwin;
    for (std::size_t earlier = 0; selected_[f] && earlier < f; ++earlier) {
      if (selected_[earlier] && nameTwin_[earlier] == kNoTwin &&
          sameNameRules(kAllDiscFormats[earlier], kAllDiscFormats[f])) {
        nameTwin_[f] = earlier;
        break;
      }
    }
  }
}

bool isPlainName(std::string_view name) {
  if (name.size() > 64) return false;
  return std::none_of(name.begin(), name.end(), [](char byte) {
    const auto c = static_cast<unsigned char>(byte);
    return c >= 0x7F || jolietReplacesCharacter(c);  // also every byte past ASCII
  });
}

}  // namespace nmguard
