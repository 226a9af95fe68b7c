#include "rules/name_mending.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "rules/codepage850.h"
#include "rules/iso9660.h"
#include "rules/utf8.h"
#include "rules/windows_names.h"

namespace nmguard {
namespace {

bool anyIsoLevel(const MendOptions& options) {
  return std::any_of(options.formats.begin(), options.formats.end(), isIsoLevel);
}

bool windowsReads(const MendOptions& options) {
  return options.windows && std::any_of(options.formats.begin(), options.formats.end(),
                                        [](DiscFormat f) { return windowsShowsNames(f); });
}

// How a person writes a Latin letter in plain ASCII, or nothing.
std::string_view spelledOut(char32_t c) {
  switch (c) {
    case U'ä':
      return "ae";
    case U'ö':
      return "oe";
    case U'ü':
      return "ue";
    case U'Ä':
      return "Ae";
    case U'Ö':
      return "Oe";
    case U'Ü':
      return "Ue";
    case U'ß':
      return "ss";
    case U'æ':
      return "ae";
    case U'Æ':
      return "AE";
    case U'œ':
      return "oe";
    case U'Œ':
      return "OE";
    case U'ø':
      return "o";
    case U'Ø':
      return "O";
    case U'å':
      return "a";
    case U'Å':
      return "A";
    case U'ç':
      return "c";
    case U'Ç':
      return "C";
    case U'ñ':
      return "n";
    case U'Ñ':
      return "N";
    case U'ý':
    case U'ÿ':
      return "y";
    case U'Ý':
      return "Y";
    default:
      break;
  }
  // The vowels with an accent, grave, circumflex or tilde.
  constexpr std::u32string_view kLower[] = {U"àáâã", U"èéêë", U"ìíîï", U"òóôõ", U"ùúû"};
  constexpr std::u32string_view kUpper[] = {U"ÀÁÂÃ", U"ÈÉÊË", U"ÌÍÎÏ", U"ÒÓÔÕ", U"ÙÚÛ"};
  constexpr std::string_view kVowels[] = {"a", "e", "i", "o", "u"};
  constexpr std::string_view kUpperVowels[] = {"A", "E", "I", "O", "U"};
  for (std::size_t v = 0; v < std::size(kLower); ++v) {
    if (kLower[v].find(c) != std::u32string_view::npos) return kVowels[v];
    if (kUpper[v].find(c) != std::u32string_view::npos) return kUpperVowels[v];
  }
  return {};
}

// The writer whose names are mended for.
Writer writerOf(const MendOptions& options) {
  return options.writer ? *options.writer : writerForFormats(options.formats);
}

// What keeps `format` from holding the name as it is, as the writer
// records it.
std::vector<Finding> nameFindings(const MendOptions& options, DiscFormat format, EntryKind kind,
                                  std::string_view name) {
  std::vector<Finding> found = checkEntryName(format, kind, name);
  DecodedName decoded;
  decodeName(name, decoded);
  appendWriterNameFindings(writerOf(options), format, kind, decoded, found);
  return found;
}

// Whether every chosen format records the character `c` as it is (a-z
// counting as held at the ISO 9660 levels, which only upper-case them).
// Dots are the caller's.
bool holdsCharacter(const MendOptions& options, char32_t c) {
  std::string one;
  appendUtf8(one, c);
  for (const DiscFormat format : options.formats) {
    if (isIsoLevel(format)) {
      const bool held =
          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      if (!held) return false;
    } else if (replacesCharacters(writerOf(options), format, one)) {
      return false;
    }
  }
  // Windows refuses these where it reads the names; Joliet and UDF writers
  // replace the rest themselves.
  return !(windowsReads(options) && (c == '<' || c == '>' || c == '|' || c == '"'));
}

// Appends the characters of `chars` [begin, end) as the chosen formats hold
// them.
void mapCharacters(const MendOptions& options, const std::vector<NameChar>& chars,
                   std::size_t begin, std::size_t end, std::u32string& out) {
  const bool iso = anyIsoLevel(options);
  for (std::size_t i = begin; i < end; ++i) {
    const NameChar& c = chars[i];
    if (c.invalidByte) {
      out.push_back(U'_');
    } else if (c.value == '.') {
      out.push_back(iso ? U'_' : U'.');
    } else if (iso && isCombiningMark(c.value)) {
      // The letter before it stands for both in ASCII.
    } else if (holdsCharacter(options, c.value)) {
      out.push_back(c.value);
    } else {
      const std::string_view ascii = iso ? spelledOut(c.value) : std::string_view();
      const bool spelled = !ascii.empty() && std::all_of(ascii.begin(), ascii.end(), [&](char a) {
        return holdsCharacter(options, static_cast<char32_t>(a));
      });
      if (spelled) {
        out.append(ascii.begin(), ascii.end());
      } else {
        out.push_back(U'_');
      }
    }
  }
}

std::string toUtf8(const std::u32string& s) {
  std::string out;
  for (const char32_t c : s)
    appendUtf8(out, c);
  return out;
}

// Whether the writer cuts the name of a directory that the standard lets be.
bool writerCutsDirectory(const MendOptions& options, EntryKind kind, std::string_view name) {
  if (kind != EntryKind::DirectoryEntry) return false;
  const Writer writer = writerOf(options);
  DecodedName decoded;
  decodeName(name, decoded);
  return std::any_of(options.formats.begin(), options.formats.end(), [&](DiscFormat f) {
    return writerCutsDirectoryName(writer, f, kind, decoded.chars.size());
  });
}

bool tooLongAnywhere(const MendOptions& options, EntryKind kind, const std::string& name) {
  if (writerCutsDirectory(options, kind, name)) return true;
  for (const DiscFormat format : options.formats) {
    for (const Finding& f : nameFindings(options, format, kind, name)) {
      if (f.kind == FindingKind::TooLong) return true;
    }
  }
  return false;
}

// Removes the last character of `s`, with the marks that combine with it.
void dropLastCharacter(std::u32string& s) {
  while (!s.empty() && isCombiningMark(s.back()))
    s.pop_back();
  if (!s.empty()) s.pop_back();
}

// Cuts `part` a character at a time, down to one, until `tooLong` (which
// looks at `part`) is false; returns whether it became so. Each check
// measures the whole name in every format, so the cut is found by halving
// between the lengths a cut can leave rather than by trying each one.
template <typename TooLong>
bool cutUntilFits(std::u32string& part, const TooLong& tooLong) {
  std::vector<std::size_t> lengths{part.size()};  // longest first
  for (std::u32string rest = part; rest.size() > 1;) {
    dropLastCharacter(rest);
    lengths.push_back(rest.size());
  }
  const std::u32string whole = part;
  const auto fitsAt = [&](std::size_t i) {
    part.assign(whole, 0, lengths[i]);
    return !tooLong();
  };
  // The longer the part, the longer the name in every measure: the lengths
  // that fit are a tail of `lengths`.
  std::size_t low = 0;
  std::size_t high = lengths.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (fitsAt(mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  const bool fits = low < lengths.size();
  part.assign(whole, 0, lengths[fits ? low : lengths.size() - 1]);
  return fits;
}

std::string joinName(const std::u32string& stem, const std::string& suffix,
                     const std::u32string& extension, bool dot) {
  std::string name = toUtf8(stem) + suffix;
  if (dot) name += '.' + toUtf8(extension);
  return name;
}

// Where a file's extension dot is: its last dot, when something comes
// before and after it; chars.size() when there is none.
std::size_t extensionDot(EntryKind kind, const std::vector<NameChar>& chars) {
  if (kind != EntryKind::FileEntry) return chars.size();
  for (std::size_t i = chars.size(); i-- > 1;) {
    if (!chars[i].invalidByte && chars[i].value == '.')
      return i + 1 < chars.size() ? i : chars.size();
  }
  return chars.size();
}

// Cuts an extension longer than a level allows to it; then the stem gives
// way, and the extension last, a character at a time, until every format
// holds the name's length.
void cutToLength(const MendOptions& options, EntryKind kind, std::u32string& stem,
                 const std::string& suffix, std::u32string& extension, bool hasExtension) {
  const std::size_t fullExtension = extension.size();
  for (const DiscFormat format : options.formats) {
    const std::uint64_t most = formatRule(format).maxFileExtension;
    while (kind == EntryKind::FileEntry && most != kNoLimit && extension.size() > most)
      dropLastCharacter(extension);
  }
  const std::size_t fullStem = stem.size();
  const auto tooLong = [&] {
    return tooLongAnywhere(options, kind, joinName(stem, suffix, extension, hasExtension));
  };
  if (!cutUntilFits(stem, tooLong) && hasExtension) cutUntilFits(extension, tooLong);
  // A cut that ends on a dot or a space leaves "for 1..txt" or "for .txt":
  // no one would keep those, and they only get shorter without.
  const auto trimCut = [](std::u32string& part, std::size_t fullSize) {
    if (part.size() >= fullSize) return;
    while (part.size() > 1 && (part.back() == U'.' || part.back() == U' '))
      part.pop_back();
  };
  trimCut(stem, fullStem);
  trimCut(extension, fullExtension);
}

// Makes the name one Windows opens: a last '.' or ' ' becomes '_', and a
// device name gets '_' before its first dot ("CON.tar.gz" -> "CON_.tar.gz"),
// which Windows compares; with `grow` false that letter is replaced instead.
void mendForWindows(std::u32string& stem, const std::string& suffix, std::u32string& extension,
                    bool hasExtension, bool grow) {
  std::u32string* last = hasExtension ? &extension : suffix.empty() ? &stem : nullptr;
  if (last != nullptr && !last->empty() && (last->back() == U'.' || last->back() == U' '))
    last->back() = U'_';
  if (windowsNameTrouble(joinName(stem, suffix, extension, hasExtension), true).what !=
      WindowsTrouble::ReservedName)
    return;
  const std::size_t firstDot = std::min(stem.find(U'.'), stem.size());
  if (grow) {
    stem.insert(firstDot, 1, U'_');
  } else if (firstDot > 0) {
    stem[firstDot - 1] = U'_';
  }
}

// A name with its characters mapped to what the formats hold: the part of
// mending that no number changes, done once however many numbers are tried.
struct MappedName {
  std::u32string stem;
  std::u32string extension;
  bool hasExtension = false;
};

MappedName mapName(const MendOptions& options, EntryKind kind, std::string_view name) {
  DecodedName decoded;
  decodeName(name, decoded);
  const std::vector<NameChar>& chars = decoded.chars;
  const std::size_t dot = extensionDot(kind, chars);
  MappedName mapped;
  mapCharacters(options, chars, 0, dot, mapped.stem);
  if (dot < chars.size()) mapCharacters(options, chars, dot + 1, chars.size(), mapped.extension);
  mapped.hasExtension = dot < chars.size() && !mapped.extension.empty();
  if (windowsReads(options))
    mendForWindows(mapped.stem, {}, mapped.extension, mapped.hasExtension, true);
  if (mapped.stem.empty()) mapped.stem = U"_";
  return mapped;
}

std::string numberedName(const MendOptions& options, EntryKind kind, MappedName mapped,
                         unsigned number) {
  const std::string suffix =
      number >= 2 ? (anyIsoLevel(options) ? "_" : "~") + std::to_string(number) : std::string();
  cutToLength(options, kind, mapped.stem, suffix, mapped.extension, mapped.hasExtension);
  // A cut can end the extension on a space or leave a device name's three
  // letters; mending again must not lengthen what was just cut.
  if (windowsReads(options))
    mendForWindows(mapped.stem, suffix, mapped.extension, mapped.hasExtension, false);
  std::string mended = joinName(mapped.stem, suffix, mapped.extension, mapped.hasExtension);
  if (mended == "." || mended == "..") mended = "_";
  return mended;
}

}  // namespace

bool nameHolds(const MendOptions& options, EntryKind kind, std::string_view name) {
  if (writerCutsDirectory(options, kind, name)) return false;
  for (const DiscFormat format : options.formats) {
    for (const Finding& f : nameFindings(options, format, kind, name)) {
      if (f.kind == FindingKind::TooLong) return false;
      if (f.kind != FindingKind::CharacterNotAllowed) continue;
      if (!isIsoLevel(format) || replacesCharacters(writerOf(options), format, name)) return false;
      // xorriso keeps a directory's dot, where the standard allows none.
      if (options.windows && kind == EntryKind::DirectoryEntry &&
          name.find('.') != std::string_view::npos)
        return false;
    }
    if (options.windows && checkWindowsName(format, name)) return false;
  }
  return true;
}

std::string mendName(const MendOptions& options, EntryKind kind, std::string_view name,
                     unsigned number) {
  return numberedName(options, kind, mapName(options, kind, name), number);
}

namespace {

// The names of one directory, old and new, and per chosen format as
// recorded (which meet only if the writer makes them one) and as compared
// without case (which Windows makes one).
class DirectoryNames {
 public:
  DirectoryNames(const MendOptions& options, const std::vector<DirectoryEntryName>& entries,
                 const std::vector<std::string>& otherNames)
      : options_(options), recorded_(options.formats.size()), folded_(options.formats.size()) {
    for (const DirectoryEntryName& e : entries)
      names_.emplace(e.name);
    names_.insert(otherNames.begin(), otherNames.end());
  }

  // Whether `name` meets a taken name in a chosen format, or with
  // `caseToo` in one but for case.
  bool meets(EntryKind kind, const std::string& name, bool caseToo) const {
    for (std::size_t f = 0; f < options_.formats.size(); ++f) {
      const DiscFormat format = options_.formats[f];
      if (format == DiscFormat::RockRidge) continue;
      const Writer writer = writerOf(options_);
      if (recorded_[f].count(recordedName(writer, format, kind, name)) != 0) return true;
      if (caseToo && folded_[f].count(clashKey(writer, format, kind, name)) != 0) return true;
    }
    return false;
  }

  // Whether `name` is neither in the directory, old or new, nor meets a
  // taken name even in case.
  bool isFree(EntryKind kind, const std::string& name) const {
    return names_.count(name) == 0 && !meets(kind, name, true);
  }

  void take(EntryKind kind, const std::string& name) {
    names_.insert(name);
    for (std::size_t f = 0; f < options_.formats.size(); ++f) {
      const DiscFormat format = options_.formats[f];
      if (format == DiscFormat::RockRidge) continue;
      const Writer writer = writerOf(options_);
      recorded_[f].insert(recordedName(writer, format, kind, name));
      folded_[f].insert(clashKey(writer, format, kind, name));
    }
  }

 private:
  const MendOptions& options_;
  std::set<std::string> names_;
  std::vector<std::set<std::string>> recorded_;
  std::vector<std::set<std::string>> folded_;
};

// Returns the first of the entry's mended names, numbered from 2, that
// holds and meets no name of `names` (not even in case: it should trouble
// no reader), or nothing.
std::optional<std::string> freeName(const MendOptions& options, const DirectoryEntryName& e,
                                    const DirectoryNames& names) {
  constexpr unsigned kMostNumbers = 100000;
  // A number only helps a name that meets another; one that does not hold
  // would not hold with the next number either, and a hundred thousand
  // tries of it would only hide the fault.
  constexpr unsigned kMostFailing = 8;
  unsigned failing = 0;
  const MappedName mapped = mapName(options, e.kind, e.name);
  for (unsigned number = 0; number < kMostNumbers && failing < kMostFailing;
       number = number == 0 ? 2 : number + 1) {
    std::string candidate = numberedName(options, e.kind, mapped, number);
    if (!nameHolds(options, e.kind, candidate)) {
      ++failing;
    } else if (names.isFree(e.kind, candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<PlannedRename> planDirectoryRenames(const MendOptions& options,
                                                const std::vector<DirectoryEntryName>& entries,
                                                const std::vector<bool>& renamable,
                                                const std::vector<std::string>& otherNames) {
  DirectoryNames names(options, entries, otherNames);
  std::vector<bool> mend(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DirectoryEntryName& e = entries[i];
    if (!renamable[i]) continue;  // a link: kept, and no format compares it
    const std::string name(e.name);
    if (!nameHolds(options, e.kind, name) || names.meets(e.kind, name, options.windows)) {
      mend[i] = true;
    } else {
      names.take(e.kind, name);
    }
  }
  std::vector<PlannedRename> plan;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!mend[i]) continue;
    std::optional<std::string> name = freeName(options, entries[i], names);
    if (!name) continue;
    names.take(entries[i].kind, *name);
    plan.push_back({i, std::move(*name)});
  }
  return plan;
}

}  // namespace nmguard
