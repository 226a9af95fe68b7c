#include "rules/genisoimage_iso.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <utility>

namespace nmguard {
namespace {

// genisoimage's identifier limit at every level (with the dot); level 1
// stays within it through its 8.3 counts.
constexpr std::size_t kNameLength = 31;

// Renaming a clash puts three digits into the name.
constexpr std::size_t kClashDigits = 3;
constexpr std::size_t kLevel1ClashBase = 5;
constexpr char kBase36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kBase36Count = sizeof(kBase36) - 1;

// What genisoimage records for each byte of a name other than a dot, as a
// table: every name's every byte goes through it.
struct ByteMap {
  char to[256] = {};
  constexpr ByteMap() {
    // '#', '-' and '~' too: its default translation of them is on.
    constexpr std::string_view replaced = "+=%:;.,/\"[]><|!$&'()*?@\\^`{}#-~ ";
    for (int b = 0; b < 256; ++b) {
      char c = static_cast<char>(b);
      if (b >= 0x80 || b < 0x20) c = '_';
      if (b >= 'a' && b <= 'z') c = static_cast<char>(b - 0x20);
      for (const char r : replaced) {
        if (static_cast<unsigned char>(r) == b) c = '_';
      }
      to[b] = c;
    }
  }
};
constexpr ByteMap kByteMap;

char mapByte(char c) {
  return kByteMap.to[static_cast<unsigned char>(c)];
}

// The dot where the extension starts, or npos: the last one, unless it ends
// the name or a '~' follows it, when the one before it is taken if there is
// one.
std::size_t extensionDot(std::string_view name) {
  const std::size_t last = name.rfind('.');
  if (last == std::string_view::npos) return last;
  if (last + 1 < name.size() && name[last + 1] != '~') return last;
  if (last == 0) return last;
  const std::size_t before = name.rfind('.', last - 1);
  return before == std::string_view::npos ? last : before;
}

// How many characters the base name and the extension may take.
struct PartLimits {
  std::size_t base;
  std::size_t extension;
};

PartLimits partLimits(int level, bool directory, std::size_t nameSize, std::size_t dot) {
  if (level <= 1) return {8, 3};
  if (directory) return {kNameLength, kNameLength - 1};
  // The extension is measured with its dot, on the name as given.
  const std::size_t extension = dot == std::string::npos ? 0 : nameSize - dot;
  if (extension > kNameLength / 2 + 1) return {kNameLength / 2, extension};
  return {kNameLength - extension, extension};
}

// One pass over a name as genisoimage makes it, byte by byte.
class IsoNameScan {
 public:
  IsoNameScan(int level, bool directory, std::string_view name)
      : source_(name),
        dot_(extensionDot(name)),
        limits_(partLimits(level, directory, name.size(), dot_)) {}

  std::string run(bool directory) {
    for (std::size_t i = 0; i < source_.size() && written_ < kNameLength; ++i) {
      if (source_[i] == '.') {
        if (!takeDot(i)) break;
      } else {
        takeByte(source_[i]);
      }
    }
    if (!directory && !seenDot_) {
      // The dot a file identifier must have, made room for at the limit.
      if (base_ >= kNameLength - 1) out_.pop_back();
      out_.push_back('.');
    }
    return out_;
  }

 private:
  // Returns false where the rest of the name is left out.
  bool takeDot(std::size_t i) {
    // The ".tar.gz" and ".ps.gz" endings are swapped for their short forms
    // when the scan reaches them.
    const std::string_view rest = source_.substr(i);
    const GenisoimageShortEnding* shortEnding = genisoimageShortEnding(rest);
    if (shortEnding != nullptr && shortEnding->ending == rest) {
      swapped_.assign(source_.substr(0, i));
      swapped_ += shortEnding->shortForm;
      source_ = swapped_;
      dot_ = i;
    }
    // A name cannot start with a dot: a leading one, whichever it is,
    // becomes the base name's first character. Any other dot but the
    // extension's is counted as a base character too, even after the
    // extension dot ("two.." is TWO._), while the base name has room.
    const bool leading = base_ == 0;
    if (!leading && i == dot_) {
      // A second extension dot can only come from the swap above.
      if (seenDot_) return false;
      out_.push_back('.');
      seenDot_ = true;
    } else if (leading || base_ < limits_.base) {
      ++base_;
      out_.push_back('_');
    }
    ++written_;
    return true;
  }

  void takeByte(char c) {
    std::size_t& count = seenDot_ ? extension_ : base_;
    if (count >= (seenDot_ ? limits_.extension : limits_.base)) return;
    ++count;
    out_.push_back(mapByte(c));
    ++written_;
  }

  std::string_view source_;
  std::string swapped_;  // the name with its short ending, once swapped
  std::size_t dot_;
  PartLimits limits_;
  std::string out_;
  std::size_t base_ = 0;
  std::size_t extension_ = 0;
  std::size_t written_ = 0;  // every byte that took a place, a dot too
  bool seenDot_ = false;
};

}  // namespace

std::string genisoimageIsoName(int level, EntryKind kind, std::string_view name) {
  const bool directory = kind == EntryKind::DirectoryEntry;
  return IsoNameScan(level, directory, name).run(directory);
}

const GenisoimageShortEnding* genisoimageShortEnding(std::string_view name) {
  for (const GenisoimageShortEnding& e : kGenisoimageShortEndings) {
    if (name.size() >= e.ending.size() && name.substr(name.size() - e.ending.size()) == e.ending)
      return &e;
  }
  return nullptr;
}

GenisoimageReplacedBytes::GenisoimageReplacedBytes(std::string_view name)
    : name_(name), dot_(extensionDot(name)), shortEnd_(std::string_view::npos) {
  // The short forms of ".tar.gz" and ".ps.gz" take the place of the
  // ending: its first dot is the extension's, the rest letters.
  const GenisoimageShortEnding* shortEnding = genisoimageShortEnding(name);
  if (shortEnding != nullptr && name.size() > shortEnding->ending.size())
    shortEnd_ = name.size() - shortEnding->ending.size();
}

bool GenisoimageReplacedBytes::at(std::size_t offset) const {
  if (shortEnd_ != std::string_view::npos && offset >= shortEnd_) return false;
  if (name_[offset] == '.') return offset == 0 || offset != dot_;
  return mapByte(name_[offset]) == '_' && name_[offset] != '_';
}

bool genisoimageReplacesByte(std::string_view name, std::size_t offset) {
  return GenisoimageReplacedBytes(name).at(offset);
}

std::optional<std::vector<std::string>> genisoimageIsoNames(
    int level, const std::vector<DirectoryEntryName>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const DirectoryEntryName& e : entries)
    names.push_back(genisoimageIsoName(level, e.kind, e.name));

  // Which entry holds each name so far; genisoimage builds the directory's
  // list by putting each entry read in front, so it meets them from the
  // last read to the first.
  std::map<std::string, std::size_t> holder;
  // Where the search for a free number goes on, for each base name and
  // extension: names only ever join the holder (the one given up is taken
  // again at once), so the numbers below it stay taken. Saves the search
  // from going over them again when a large directory clashes.
  std::map<std::string, std::size_t> searchFrom;
  for (std::size_t k = entries.size(); k-- > 0;) {
    const auto found = holder.find(names[k]);
    if (found == holder.end()) {
      holder.emplace(names[k], k);
      continue;
    }
    const std::size_t other = found->second;
    // The new name is built from this entry's name, which equals the
    // other's: the base name is what comes before the first dot.
    std::string root = names[k];
    std::string extension;
    std::size_t firstDot = root.find('.');
    if (firstDot == 0 && root.rfind('.') != 0) firstDot = root.rfind('.');
    if (firstDot != std::string::npos) {
      extension = root.substr(firstDot);
      root.resize(firstDot);
    }
    if (level > 1) {
      const std::size_t room = kNameLength - kClashDigits;
      // An extension longer than that leaves the base name whole (the cut
      // would fall before the start of genisoimage's buffer): the name
      // then grows past 31.
      if (root.size() + extension.size() > room && extension.size() <= room)
        root.resize(room - extension.size());
    } else if (root.size() > kLevel1ClashBase) {
      root.resize(kLevel1ClashBase);
    }
    // Names hold no NUL, so it parts base name and extension in the key.
    std::string group = root;
    group += '\0';
    group += extension;
    std::size_t& n = searchFrom[group];
    std::string renamed;
    bool free = false;
    for (; n < kBase36Count * kBase36Count * kBase36Count && !free; ++n) {
      renamed = root;
      renamed.push_back(kBase36[n / (kBase36Count * kBase36Count)]);
      renamed.push_back(kBase36[n / kBase36Count % kBase36Count]);
      renamed.push_back(kBase36[n % kBase36Count]);
      renamed += extension;
      free = holder.find(renamed) == holder.end();
    }
    if (!free) return std::nullopt;
    // The entry met before gives up the name to this one.
    holder.erase(found);
    names[other] = renamed;
    holder.emplace(std::move(renamed), other);
    holder.emplace(names[k], k);
  }
  return names;
}

}  // namespace nmguard
