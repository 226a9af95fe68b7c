#include "check/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "check/json.h"
#include "rules/codepage850.h"
#include "scan/dir_listing.h"
#include "scan/parallel_walk.h"
#include "texts/console.h"

namespace nmguard {
namespace {

// Fill rates are printed with two decimals by the C library, whose locale
// the program never changes, so the decimal point is always '.'.
std::string percent(std::uint64_t needed, std::uint64_t capacity) {
  char text[64];
  static_cast<void>(
      std::snprintf(text, sizeof text, "%.2f",
                    static_cast<double>(needed) / static_cast<double>(capacity) * 100.0));
  return text;
}

// The space left on a medium, negative when the tree does not fit.
std::string leftSectors(const MediumFigures& m) {
  std::string text;
  if (!m.fits) text += '-';
  appendJsonNumber(text, m.fits ? m.capacity - m.needed : m.needed - m.capacity);
  return text;
}

std::string_view unitName(LengthUnit unit) {
  switch (unit) {
    case LengthUnit::Characters:
      return "characters";
    case LengthUnit::Utf16Units:
      return "UTF-16 units";
    case LengthUnit::Bytes:
      return "bytes";
    case LengthUnit::Levels:
      return "levels";
  }
  return "";
}

std::string_view jsonUnitName(LengthUnit unit) {
  switch (unit) {
    case LengthUnit::Characters:
      return "characters";
    case LengthUnit::Utf16Units:
      return "utf16_units";
    case LengthUnit::Bytes:
      return "bytes";
    case LengthUnit::Levels:
      return "levels";
  }
  return "";
}

// Returns true when a path too long for `format` leaves the entry out of
// the image: Joliet's limit is xorriso's, which drops the entry.
bool leftOutByJolietPath(DiscFormat format) {
  return format == DiscFormat::Joliet;
}

std::string_view jsonKindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::TooLong:
      return "too_long";
    case FindingKind::CharacterNotAllowed:
      return "character_not_allowed";
    case FindingKind::TooDeep:
      return "too_deep";
    case FindingKind::PathTooLong:
      return "path_too_long";
    case FindingKind::FileTooLarge:
      return "file_too_large";
    case FindingKind::Clash:
      return "clash";
    case FindingKind::SymbolicLink:
      return "symbolic_link";
  }
  return "";
}

std::string_view jsonPartName(NamePart part) {
  switch (part) {
    case NamePart::Whole:
      return "name";
    case NamePart::Base:
      return "base";
    case NamePart::Extension:
      return "extension";
  }
  return "";
}

// Control characters (C0, DEL, C1) have no glyph to show.
bool hasGlyph(char32_t c) {
  return c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
}

void appendHexByte(std::string& out, unsigned char c, const char* prefix) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += prefix;
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// Appends `name` as a JSON string, and when it is not UTF-8 a second member
// `<key>_hex` with its bytes.
void appendJsonName(std::string& out, std::string_view key, std::string_view name) {
  out += '"';
  out += key;
  out += "\":";
  if (appendJsonString(out, name)) return;
  out += ",\"";
  out += key;
  out += "_hex\":";
  appendJsonHex(out, name);
}

void appendJsonMember(std::string& out, std::string_view key, std::uint64_t value) {
  out += ",\"";
  out += key;
  out += "\":";
  appendJsonNumber(out, value);
}

// Whose limit a finding gives where the writers and the standard part ways.
enum class LimitSource { Same, Standard, Xorriso };

// The measured differences (see rules/disc_formats.cc): xorriso -as mkisofs
// records ISO 9660 directories below level 8 and paths over 255 characters
// as they are, and cuts a directory name at levels 2 and 3 to 30 characters
// where the standard allows 31; it keeps a Joliet file name of 64 characters
// and a dot, not counting the dot; Joliet's path limit and joliet-long's
// name limit are its own, the Joliet standard having neither.
LimitSource limitSource(DiscFormat format, const CheckedDirectory& dir, const StoredFinding& f) {
  const bool iso = format == DiscFormat::Iso9660Level1 || format == DiscFormat::Iso9660Level2 ||
                   format == DiscFormat::Iso9660Level3;
  switch (f.kind) {
    case FindingKind::TooDeep:
      return iso ? LimitSource::Standard : LimitSource::Same;
    case FindingKind::PathTooLong:
      if (iso) return LimitSource::Standard;
      return format == DiscFormat::Joliet ? LimitSource::Xorriso : LimitSource::Same;
    case FindingKind::TooLong:
      if (format == DiscFormat::JolietLong) return LimitSource::Xorriso;
      if ((format == DiscFormat::Iso9660Level2 || format == DiscFormat::Iso9660Level3) &&
          dir.isDirectory[f.entry])
        return LimitSource::Standard;
      if (format == DiscFormat::Joliet && !dir.isDirectory[f.entry] &&
          dir.nameOf(f.entry).find('.') != std::string_view::npos)
        return LimitSource::Standard;
      return LimitSource::Same;
    default:
      return LimitSource::Same;
  }
}

void appendJsonFinding(std::string& out, DiscFormat format, const CheckedDirectory& dir,
                       const StoredFinding& f) {
  const FindingKind kind = f.kind;
  out += R"({"format":")";
  out += formatName(format);
  out += "\",";
  appendJsonName(out, "path", dir.pathOf(f.entry));
  out += dir.isDirectory[f.entry]                           ? R"(,"type":"directory")"
         : !dir.isSymlink.empty() && dir.isSymlink[f.entry] ? R"(,"type":"symlink")"
                                                            : R"(,"type":"file")";
  out += R"(,"reason":")";
  out += jsonKindName(kind);
  out += '"';
  switch (kind) {
    case FindingKind::TooLong:
      out += R"(,"part":")";
      out += jsonPartName(f.part);
      out += '"';
      [[fallthrough]];
    case FindingKind::TooDeep:
    case FindingKind::PathTooLong:
    case FindingKind::FileTooLarge:
      out += R"(,"unit":")";
      out += jsonUnitName(f.unit);
      out += '"';
      appendJsonMember(out, "limit", f.limit);
      appendJsonMember(out, "length", f.length);
      switch (limitSource(format, dir, f)) {
        case LimitSource::Standard:
          out += R"(,"limit_from":"standard")";
          break;
        case LimitSource::Xorriso:
          out += R"(,"limit_from":"xorriso")";
          break;
        case LimitSource::Same:
          break;
      }
      if (kind == FindingKind::PathTooLong && leftOutByJolietPath(format)) {
        out += R"(,"left_out":true)";
        const CheckedDirectory::Subtree* s = dir.subtreeOf(f.entry);
        if (s != nullptr && s->directory != CheckedDirectory::kNotEntered)
          appendJsonMember(out, "entries_below", s->entriesBelow);
      }
      break;
    case FindingKind::CharacterNotAllowed:
      if (f.invalidByte) {
        out += ",\"character\":null";
        appendJsonMember(out, "byte", f.length);
      } else {
        std::string character;
        appendUtf8(character, static_cast<char32_t>(f.length));
        out += ",\"character\":";
        appendJsonString(out, character);
        appendJsonMember(out, "code_point", f.length);
      }
      appendJsonMember(out, "offset", f.limit);
      appendJsonMember(out, "count", f.aux);
      break;
    case FindingKind::Clash:
      out += ',';
      appendJsonName(out, "other", dir.nameOf(f.aux));
      break;
    case FindingKind::SymbolicLink:
      break;
  }
  out += '}';
}

}  // namespace

void CheckOutput::put(std::string_view text) {
  if (text.empty()) return;
  // A Windows console shows UTF-8 bytes right only when its code page is
  // UTF-8; given the text, it shows every name whatever its code page.
  // Texts go out only as whole lines or findings, so no character is
  // split between two writes.
  switch (writeUtf8ToConsole(stream_, text)) {
    case ConsoleWrite::NotAConsole:
      if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) failed_ = true;
      break;
    case ConsoleWrite::Written:
      break;
    case ConsoleWrite::Failed:
      failed_ = true;
      break;
  }
}

void CheckOutput::flush() {
  put(buffer_);
  buffer_.clear();
}

void CheckOutput::write(std::string_view text) {
  // A small text waits in the buffer for more; a large one goes out at once
  // rather than being copied first.
  if (buffer_.size() + text.size() < kBlock) {
    buffer_ += text;
    return;
  }
  flush();
  put(text);
}

bool CheckOutput::finish() {
  flush();
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) failed_ = true;
  return !failed_;
}

std::uint64_t imageSectors(const CheckedTree& tree) {
  const IsoLayout iso = finishIsoLayout(tree.layout, tree.fileSectors, tree.plan.iso);
  if (!tree.plan.udf) return iso.total;
  return tree.udf.finish(iso).total;
}

std::vector<MediumFigures> mediaFigures(const CheckedTree& tree, const std::vector<Medium>& media) {
  const std::uint64_t needed = imageSectors(tree);
  std::vector<MediumFigures> figures;
  figures.reserve(media.size());
  for (const Medium m : media)
    figures.push_back({m, mediumSectors(m), needed, needed <= mediumSectors(m)});
  return figures;
}

namespace {

// The bytes appendDisplayName copies as they are: printable ASCII but the
// backslash.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x7F; ++c)
      plain[c] = c != '\\';
  }
};
constexpr PlainBytes kPlainBytes;

}  // namespace

void appendDisplayName(std::string& out, std::string_view name) {
  // Most names are plain ASCII throughout: one look at each byte, one copy.
  std::size_t start = 0;
  while (start < name.size() && kPlainBytes.plain[static_cast<unsigned char>(name[start])])
    ++start;
  out.append(name.substr(0, start));
  for (std::size_t i = start; i < name.size();) {
    // Most names are plain ASCII: copy such runs whole.
    std::size_t plain = i;
    while (plain < name.size() && name[plain] >= 0x20 && name[plain] < 0x7F && name[plain] != '\\')
      ++plain;
    out.append(name.substr(i, plain - i));
    i = plain;
    if (i == name.size()) break;
    const auto c = static_cast<unsigned char>(name[i]);
    const std::size_t n = utf8SequenceLength(name, i);
    if (c == '\\') {
      out += "\\\\";
    } else if (n == 0 || c < 0x20 || c == 0x7F) {
      appendHexByte(out, c, "\\x");
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) {
      // C1 controls: shown as their two bytes.
      appendHexByte(out, c, "\\x");
      appendHexByte(out, static_cast<unsigned char>(name[i + 1]), "\\x");
    } else {
      out.append(name.substr(i, n));
    }
    i += n == 0 ? 1 : n;
  }
}

void appendDisplayPath(std::string& out, std::string_view path) {
  // On POSIX the separator is '/', which appendDisplayName leaves as it is;
  // on Windows no name holds a backslash, so one in a path is a separator.
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find(kPathSeparator, start);
    appendDisplayName(out, path.substr(start, end - start));
    if (end == std::string_view::npos) return;
    out += kPathSeparator;
    start = end + 1;
  }
}

std::string findingReason(DiscFormat format, const CheckedDirectory& dir, const StoredFinding& f) {
  std::string r;
  appendFindingReason(r, format, dir, f);
  return r;
}

namespace {

// One finding's line, or a part of it, put together on the stack and
// appended at once: it is made of several small parts, and appending each
// to a string on its own costs more than making it. Holds a reason (under
// 100 bytes) with two displayed names of up to kMaxName bytes each.
class LineText {
 public:
  // Names longer than this are displayed through a string (none is on
  // POSIX, where a name holds at most 255 bytes, nor on Windows).
  static constexpr std::size_t kMaxName = 800;

  // A literal: its size is known here, so the copy is a few moves.
  template <std::size_t N>
  void add(const char (&s)[N]) {
    addBytes(s, N - 1);
  }
  void add(std::string_view s) { addBytes(s.data(), s.size()); }
  void add(char c) {
    if (size_ < sizeof text_) text_[size_++] = c;
  }
  // Adds `c` in UTF-8.
  void utf8(char32_t c) {
    char bytes[4];
    addBytes(bytes, encodeUtf8(c, bytes));
  }
  void number(std::uint64_t value) {
    char digits[20];
    std::size_t n = sizeof digits;
    do {
      digits[--n] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    add(std::string_view(digits + n, sizeof digits - n));
  }
  // "U+" and at least four upper-case hex digits.
  void codePoint(char32_t c) {
    char digits[8];
    std::size_t n = 0;
    for (auto v = static_cast<std::uint32_t>(c); v != 0 || n < 4; v >>= 4)
      digits[n++] = kHexDigits[v & 0xF];
    add("U+");
    while (n > 0)
      add(digits[--n]);
  }
  void hexByte(unsigned char c) {
    add(kHexDigits[c >> 4]);
    add(kHexDigits[c & 0xF]);
  }
  // Adds `name` as appendDisplayName shows it.
  void displayName(std::string_view name) {
    std::size_t plain = 0;
    while (plain < name.size() && kPlainBytes.plain[static_cast<unsigned char>(name[plain])])
      ++plain;
    if (plain == name.size()) {
      add(name);
      return;
    }
    std::string shown;
    appendDisplayName(shown, name);
    add(shown);
  }
  std::string_view view() const { return {text_, size_}; }

 private:
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  void addBytes(const char* bytes, std::size_t n) {
    if (n > sizeof text_ - size_) return;  // past what any line holds
    std::memcpy(text_ + size_, bytes, n);
    size_ += n;
  }
  // A name shown with every byte escaped takes four times its bytes, and a
  // line holds two names.
  char text_[kMaxName * 8 + 128];
  std::size_t size_ = 0;
};

// Adds the reason of a finding of an entry of `dir` to `r`; the other name
// of a clash must be at most LineText::kMaxName bytes.
void makeReason(LineText& r, DiscFormat format, const CheckedDirectory& dir,
                const StoredFinding& f) {
  const auto measure = [&](std::string_view what, std::string_view level) {
    r.add(what);
    r.add(": ");
    r.add(level);
    r.number(f.length);
    if (f.unit != LengthUnit::Levels) {
      r.add(' ');
      r.add(unitName(f.unit));
    }
    r.add(", limit ");
    r.number(f.limit);
    switch (limitSource(format, dir, f)) {
      case LimitSource::Standard:
        r.add(" (by the standard)");
        break;
      case LimitSource::Xorriso:
        r.add(" (xorriso does this)");
        break;
      case LimitSource::Same:
        break;
    }
  };
  switch (f.kind) {
    case FindingKind::TooLong:
      measure(f.part == NamePart::Base        ? "base name too long"
              : f.part == NamePart::Extension ? "extension too long"
                                              : "name too long",
              "");
      break;
    case FindingKind::TooDeep:
      measure("too deep", "level ");
      break;
    case FindingKind::PathTooLong:
      measure("path too long", "");
      if (leftOutByJolietPath(format)) {
        // xorriso drops the entry from the Joliet tree, a directory with
        // everything below it.
        r.add("; left out");
        if (const CheckedDirectory::Subtree* s = dir.subtreeOf(f.entry)) {
          if (s->directory != CheckedDirectory::kNotEntered) {
            r.add(", with ");
            r.number(s->entriesBelow);
            r.add(s->entriesBelow == 1 ? " entry below it" : " entries below it");
          }
        }
      }
      break;
    case FindingKind::FileTooLarge:
      measure("file too large", "");
      break;
    case FindingKind::CharacterNotAllowed: {
      const auto c = static_cast<char32_t>(f.length);
      if (f.invalidByte) {
        r.add("byte not allowed: 0x");
        r.hexByte(static_cast<unsigned char>(c));
        r.add(" (not UTF-8)");
      } else {
        r.add("character not allowed: ");
        r.codePoint(c);
        if (hasGlyph(c)) {
          r.add(" '");
          // A character with a glyph shows as itself, but for the
          // backslash, which appendDisplayName doubles.
          if (c == '\\') {
            r.add("\\\\");
          } else {
            r.utf8(c);
          }
          r.add('\'');
        }
      }
      if (f.aux > 1) {
        r.add(", ");
        r.number(f.aux);
        r.add(" in all");
      }
      break;
    }
    case FindingKind::Clash:
      r.add("clashes with ");
      r.displayName(dir.nameOf(f.aux));
      break;
    case FindingKind::SymbolicLink:
      r.add("left out: a symbolic link");
      break;
  }
}

}  // namespace

void appendFindingReason(std::string& out, DiscFormat format, const CheckedDirectory& dir,
                         const StoredFinding& f) {
  if (f.kind == FindingKind::Clash && dir.nameOf(f.aux).size() > LineText::kMaxName) {
    out += "clashes with ";
    appendDisplayName(out, dir.nameOf(f.aux));
    return;
  }
  LineText r;
  makeReason(r, format, dir, f);
  out += r.view();
}

namespace {

// Findings per job of the text made on several threads: large enough that
// handing a job over costs little, small enough that a window of them
// stays a few megabytes.
constexpr std::size_t kJobFindings = 4096;

// Writes the findings of `format` in path order, made into text by
// `makeRun` on `threads` threads; `adjust` may change each text before it
// is written.
template <typename MakeRun, typename Adjust>
void writeFindings(CheckOutput& out, const CheckedTree& tree, DiscFormat format,
                   std::size_t threads, MakeRun makeRun, Adjust adjust) {
  FindingRunCursor cursor(tree, format);
  const std::size_t window = 4 * std::max<std::size_t>(threads, 1);
  std::vector<std::vector<FindingRun>> slots(window);
  OrderedJobs jobs;
  jobs.fill = [&](std::size_t slot) {
    std::vector<FindingRun>& runs = slots[slot];
    runs.clear();
    FindingRun run;
    for (std::size_t count = 0; count < kJobFindings && cursor.next(run, kJobFindings - count);
         count += run.count)
      runs.push_back(run);
    return !runs.empty();
  };
  jobs.make = [&](std::size_t slot, std::string& text) {
    for (const FindingRun& run : slots[slot])
      makeRun(run, text);
  };
  jobs.write = [&](std::string& text) {
    adjust(text);
    out.write(text);
  };
  runOrderedJobs(threads, window, jobs);
}

template <typename MakeRun>
void writeFindings(CheckOutput& out, const CheckedTree& tree, DiscFormat format,
                   std::size_t threads, MakeRun makeRun) {
  writeFindings(out, tree, format, threads, makeRun, [](std::string&) {});
}

}  // namespace

void writeTextReport(CheckOutput& out, const CheckedTree& tree, const CheckOptions& options,
                     std::size_t threads) {
  std::string& b = out.buffer();
  b += "Tree: ";
  appendDisplayPath(b, tree.shown);
  b += "\nDirectories: ";
  appendJsonNumber(b, tree.directories == UINT64_MAX ? UINT64_MAX : tree.directories + 1);
  b += "  Files: ";
  appendJsonNumber(b, tree.files);
  b += "  Bytes: ";
  appendJsonNumber(b, tree.bytes);
  b += "\n\nFormat       Findings\n";
  char line[160];
  for (const DiscFormat format : options.formats) {
    static_cast<void>(std::snprintf(line, sizeof line, "%-11s %10" PRIu64 "\n",
                                    std::string(formatName(format)).c_str(),
                                    tree.findingCounts[static_cast<std::size_t>(format)]));
    b += line;
  }
  b += "\nMedium   Capacity     Needed      Fill       Left\n";
  for (const MediumFigures& m : mediaFigures(tree, options.media)) {
    static_cast<void>(std::snprintf(line, sizeof line,
                                    "%-6s %10" PRIu64 " %10" PRIu64 " %8s%% %10s%s\n",
                                    std::string(mediumName(m.medium)).c_str(), m.capacity, m.needed,
                                    percent(m.needed, m.capacity).c_str(), leftSectors(m).c_str(),
                                    m.fits ? "" : "  does not fit"));
    b += line;
  }
  b += "(sectors of 2048 bytes, of the image that this command builds:\n ";
  b += writerCommand(tree.plan);
  b += ")\n";
  if (!tree.repeated.empty()) {
    // Reached twice (through a followed link or a second mount): recorded
    // twice, its data stored once.
    b += "\nDirectories recorded again (";
    appendJsonNumber(b, tree.repeated.size());
    b += "):\n";
    for (const CheckedTree::Repeated& r : tree.repeated) {
      b += "  ";
      appendDisplayName(b, r.path);
      b += "/: repeats ";
      appendDisplayName(b, r.repeats.empty() ? std::string_view(".") : r.repeats);
      b += "/, ";
      appendJsonNumber(b, r.entries);
      b += r.entries == 1 ? " entry below it\n" : " entries below it\n";
    }
  }
  for (const DiscFormat format : options.formats) {
    const std::uint64_t count = tree.findingCounts[static_cast<std::size_t>(format)];
    if (count == 0) continue;
    b += "\nFindings for ";
    b += formatName(format);
    b += " (";
    appendJsonNumber(b, count);
    b += "):\n";
    writeFindings(out, tree, format, threads, [format](const FindingRun& run, std::string& text) {
      // A run's findings are of one directory, whose displayed form is
      // made once.
      const CheckedDirectory& dir = *run.directory;
      std::string directory;
      appendDisplayName(directory, dir.path);
      if (!directory.empty()) directory += '/';
      const std::string_view encoded = dir.findingsOf(format);
      StoredFinding f;
      for (std::size_t offset = run.begin; offset < run.end;) {
        offset = readFinding(encoded, offset, f);
        text += "  ";
        text += directory;
        const std::string_view name = dir.nameOf(f.entry);
        const bool clash = f.kind == FindingKind::Clash;
        if (name.size() > LineText::kMaxName ||
            (clash && dir.nameOf(f.aux).size() > LineText::kMaxName)) {
          appendDisplayName(text, name);
          if (dir.isDirectory[f.entry]) text += '/';
          text += ": ";
          appendFindingReason(text, format, dir, f);
          text += '\n';
          continue;
        }
        LineText line;
        line.displayName(name);
        if (dir.isDirectory[f.entry]) line.add('/');
        line.add(": ");
        makeReason(line, format, dir, f);
        line.add('\n');
        text += line.view();
      }
    });
  }
}

void writeJsonTree(CheckOutput& out, const CheckedTree& tree, const CheckOptions& options,
                   std::size_t threads) {
  std::string& b = out.buffer();
  b += '{';
  appendJsonName(b, "directory", tree.shown);
  b += ",\"complete\":";
  b += tree.complete() ? "true" : "false";
  b += ",\"unread_directories\":[";
  for (std::size_t i = 0; i < tree.unreadable.size(); ++i) {
    if (i > 0) b += ',';
    b += '{';
    appendJsonName(b, "path", tree.unreadable[i].first);
    b += ",\"error\":";
    appendJsonString(b, describeListingError(tree.unreadable[i].second));
    b += '}';
  }
  b += ']';
  appendJsonMember(b, "directories",
                   tree.directories == UINT64_MAX ? UINT64_MAX : tree.directories + 1);
  appendJsonMember(b, "files", tree.files);
  appendJsonMember(b, "bytes", tree.bytes);
  appendJsonMember(b, "file_sectors", tree.fileSectors);
  b += R"(,"image":{"writer":)";
  appendJsonString(b, writerCommand(tree.plan));
  appendJsonMember(b, "sectors", imageSectors(tree));
  b += R"(},"repeated_directories":[)";
  for (std::size_t i = 0; i < tree.repeated.size(); ++i) {
    const CheckedTree::Repeated& r = tree.repeated[i];
    b += i > 0 ? ",{" : "{";
    appendJsonName(b, "path", r.path);
    b += ',';
    appendJsonName(b, "repeats", r.repeats);
    appendJsonMember(b, "entries", r.entries);
    b += '}';
  }
  b += ']';
  b += ",\"formats\":[";
  for (std::size_t i = 0; i < options.formats.size(); ++i) {
    if (i > 0) b += ',';
    b += R"({"format":")";
    b += formatName(options.formats[i]);
    b += '"';
    appendJsonMember(b, "findings",
                     tree.findingCounts[static_cast<std::size_t>(options.formats[i])]);
    b += '}';
  }
  b += "],\"media\":[";
  bool first = true;
  for (const MediumFigures& m : mediaFigures(tree, options.media)) {
    if (!first) b += ',';
    first = false;
    b += R"({"medium":")";
    b += mediumName(m.medium);
    b += '"';
    appendJsonMember(b, "capacity_sectors", m.capacity);
    appendJsonMember(b, "needed_sectors", m.needed);
    b += ",\"fill_percent\":";
    b += percent(m.needed, m.capacity);
    b += ",\"left_sectors\":";
    b += leftSectors(m);
    b += m.fits ? ",\"fits\":true}" : ",\"fits\":false}";
  }
  b += "],\"findings\":[";
  first = true;
  for (const DiscFormat format : options.formats) {
    // Every finding but the first of the tree follows a comma.
    if (tree.findingCounts[static_cast<std::size_t>(format)] == 0) continue;
    if (!first) b += ',';
    first = false;
    bool firstOfFormat = true;
    writeFindings(
        out, tree, format, threads,
        [format](const FindingRun& run, std::string& text) {
          const CheckedDirectory& dir = *run.directory;
          const std::string_view encoded = dir.findingsOf(format);
          StoredFinding f;
          for (std::size_t offset = run.begin; offset < run.end;) {
            offset = readFinding(encoded, offset, f);
            text += ",\n";
            appendJsonFinding(text, format, dir, f);
          }
        },
        [&firstOfFormat](std::string& text) {
          // The comma before the format's first finding was written above.
          if (firstOfFormat && !text.empty()) {
            text.erase(0, 1);
            firstOfFormat = false;
          }
        });
  }
  b += "]}";
}

}  // namespace nmguard
