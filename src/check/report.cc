#include "check/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "check/json.h"
#include "check/outcomes.h"
#include "check/verdict.h"
#include "rules/codepage850.h"
#include "scan/dir_listing.h"
#include "scan/parallel_walk.h"
#include "texts/console.h"
#include "texts/shell_quote.h"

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
    case FindingKind::WindowsName:
      return "windows_name";
  }
  return "";
}

std::string_view jsonTroubleName(WindowsTrouble trouble) {
  switch (trouble) {
    case WindowsTrouble::ReservedName:
      return "reserved_name";
    case WindowsTrouble::TrailingDot:
      return "trailing_dot";
    case WindowsTrouble::TrailingSpace:
      return "trailing_space";
    case WindowsTrouble::Character:
      return "character";
    case WindowsTrouble::None:
      break;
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
enum class LimitSource { Same, Standard, Writer };

// The measured differences (see rules/disc_formats.cc): xorriso -as mkisofs
// records ISO 9660 directories below level 8 and paths over 255 characters
// as they are, and cuts a directory name at levels 2 and 3 to 30 characters
// where the standard allows 31; it keeps a Joliet file name of 64 characters
// and a dot, not counting the dot; Joliet's path limit and joliet-long's
// name limit are its own, the Joliet standard having neither.
LimitSource limitSource(Writer writer, DiscFormat format, const CheckedDirectory& dir,
                        const StoredFinding& f) {
  const bool iso = format == DiscFormat::Iso9660Level1 || format == DiscFormat::Iso9660Level2 ||
                   format == DiscFormat::Iso9660Level3;
  switch (f.kind) {
    case FindingKind::TooDeep:
      return iso ? LimitSource::Standard : LimitSource::Same;
    case FindingKind::PathTooLong:
      if (iso) return LimitSource::Standard;
      return format == DiscFormat::Joliet ? LimitSource::Writer : LimitSource::Same;
    case FindingKind::TooLong:
      if (format == DiscFormat::JolietLong) return LimitSource::Writer;
      // Cut as the Joliet name, below what CS0 holds.
      if (format == DiscFormat::Udf && f.unit == LengthUnit::Utf16Units &&
          f.limit < formatRule(format).maxFileName / 2)
        return LimitSource::Writer;
      // A cut in bytes is the writer's own way of cutting.
      if (iso && f.unit == LengthUnit::Bytes) return LimitSource::Writer;
      // Below the standard's limit, the limit is the writer's own.
      if ((format == DiscFormat::Iso9660Level2 || format == DiscFormat::Iso9660Level3) &&
          dir.isDirectory[f.entry])
        return f.limit < formatRule(format).maxDirectoryName ? LimitSource::Writer
                                                             : LimitSource::Standard;
      if (format == DiscFormat::Joliet && jolietKeepsExtension(writer) &&
          !dir.isDirectory[f.entry] && dir.nameOf(f.entry).find('.') != std::string_view::npos)
        return LimitSource::Standard;
      return LimitSource::Same;
    default:
      return LimitSource::Same;
  }
}

// Appends a finding of `format`, one of the outcome `o`.
void appendJsonFinding(std::string& out, const ImagePlan& plan, DiscFormat format,
                       const CheckedDirectory& dir, const StoredFinding& f, const Outcome& o) {
  const Writer writer = plan.writer;
  const FindingKind kind = f.kind;
  out += R"({"format":")";
  out += formatName(format);
  out += "\",";
  appendJsonName(out, "path", dir.pathOf(f.entry));
  out += dir.isDirectory[f.entry]                           ? R"(,"type":"directory")"
         : !dir.isSymlink.empty() && dir.isSymlink[f.entry] ? R"(,"type":"symlink")"
                                                            : R"(,"type":"file")";
  out += R"(,"consequence":")";
  out += consequenceName(o.consequence);
  out += '"';
  switch (o.category) {
    case OutcomeCategory::NameCut:
    case OutcomeCategory::NameCharacters:
    case OutcomeCategory::NameCase:
    case OutcomeCategory::Numbered:
    case OutcomeCategory::Merged:
      out += ',';
      appendJsonName(
          out, "becomes",
          recordedName(plan.writer, plan.namingFormat(format),
                       dir.isDirectory[f.entry] ? EntryKind::DirectoryEntry : EntryKind::FileEntry,
                       dir.nameOf(f.entry)));
      if (o.category == OutcomeCategory::Numbered) out += R"(,"numbered":true)";
      break;
    case OutcomeCategory::CaseTwin:
    case OutcomeCategory::SymbolicLink:
    case OutcomeCategory::LinkAsEmptyFile:
    case OutcomeCategory::TooDeep:
    case OutcomeCategory::PathTooLong:
    case OutcomeCategory::FileTooLarge:
    case OutcomeCategory::WindowsName:
    case OutcomeCategory::Unencodable:
    case OutcomeCategory::SameJolietName:
    case OutcomeCategory::KeptAsItIs:
      break;
  }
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
      switch (limitSource(writer, format, dir, f)) {
        case LimitSource::Standard:
          out += R"(,"limit_from":"standard")";
          break;
        case LimitSource::Writer:
          out += R"(,"limit_from":")";
          out += writerName(writer);
          out += '"';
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
      // What the writer replaces, each once: not the letters it only
      // upper-cases, which `character` may name.
      out += ",\"replaced\":[";
      {
        const std::string_view name = dir.nameOf(f.entry);
        bool first = true;
        for (const NameChar& c : replacedCharacters(
                 writer, format,
                 dir.isDirectory[f.entry] ? EntryKind::DirectoryEntry : EntryKind::FileEntry,
                 name)) {
          if (!first) out += ',';
          first = false;
          if (c.invalidByte) {
            out += "{\"byte\":";
            appendJsonNumber(out, static_cast<unsigned char>(name[c.offset]));
          } else {
            out += "{\"character\":";
            appendJsonString(out, name.substr(c.offset, c.size));
            appendJsonMember(out, "code_point", c.value);
          }
          out += '}';
        }
      }
      out += ']';
      break;
    case FindingKind::Clash:
      out += ',';
      appendJsonName(out, "other", dir.nameOf(f.aux));
      break;
    case FindingKind::SymbolicLink:
      break;
    case FindingKind::WindowsName:
      out += R"(,"trouble":")";
      out += jsonTroubleName(static_cast<WindowsTrouble>(f.aux));
      out += '"';
      if (static_cast<WindowsTrouble>(f.aux) == WindowsTrouble::Character) {
        std::string character;
        appendUtf8(character, static_cast<char32_t>(f.length));
        out += ",\"character\":";
        appendJsonString(out, character);
      }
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

void writeErrorLine(CheckOutput& err, std::string_view message) {
  std::string& b = err.buffer();
  b += "nmguard-check: ";
  b += message;
  b += '\n';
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

bool treeCallsForAction(const OutcomeSummary& summary, bool strict) {
  return std::any_of(std::begin(kAllConsequences), std::end(kAllConsequences), [&](Consequence c) {
    return summary.total[static_cast<std::size_t>(c)] > 0 && calledForAction(c, strict);
  });
}

std::uint64_t imageSectors(const CheckedTree& tree) {
  const IsoLayout iso = finishIsoLayout(tree.layout, tree.fileSectors, tree.plan.iso);
  if (!tree.plan.genisoimageLayout()) return iso.total;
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

std::string findingReason(Writer writer, DiscFormat format, const CheckedDirectory& dir,
                          const StoredFinding& f) {
  std::string r;
  appendFindingReason(r, writer, format, dir, f);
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
void makeReason(LineText& r, Writer writer, DiscFormat format, const CheckedDirectory& dir,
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
    switch (limitSource(writer, format, dir, f)) {
      case LimitSource::Standard:
        r.add(" (by the standard)");
        break;
      case LimitSource::Writer:
        r.add(" (");
        r.add(writerName(writer));
        r.add(" does this)");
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
    case FindingKind::WindowsName:
      r.add("a name Windows cannot open");
      break;
  }
}

}  // namespace

void appendFindingReason(std::string& out, Writer writer, DiscFormat format,
                         const CheckedDirectory& dir, const StoredFinding& f) {
  if (f.kind == FindingKind::Clash && dir.nameOf(f.aux).size() > LineText::kMaxName) {
    out += "clashes with ";
    appendDisplayName(out, dir.nameOf(f.aux));
    return;
  }
  LineText r;
  makeReason(r, writer, format, dir, f);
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

namespace {

// Sizes beside sectors, in the decimal units that media are sold by.
void appendSize(std::string& out, std::uint64_t bytes) {
  char text[32];
  const auto b = static_cast<double>(bytes);
  if (b >= 1e9) {
    static_cast<void>(std::snprintf(text, sizeof text, "%.2f GB", b / 1e9));
  } else {
    static_cast<void>(std::snprintf(text, sizeof text, "%.1f MB", b / 1e6));
  }
  out += text;
}

std::string sizeText(std::uint64_t sectors) {
  std::string text;
  appendSize(text, sectors > UINT64_MAX / kSectorSize ? UINT64_MAX : sectors * kSectorSize);
  return text;
}

void appendQuotedEntryPath(std::string& out, const CheckedDirectory& dir, std::size_t entry) {
  std::string path = dir.pathOf(entry);
  if (dir.isDirectory[entry]) path += '/';
  appendShellQuoted(out, path);
}

void appendFormatList(std::string& out, std::uint32_t formats) {
  bool first = true;
  for (const DiscFormat format : kAllDiscFormats) {
    if ((formats & (std::uint32_t{1} << static_cast<unsigned>(format))) == 0) continue;
    if (!first) out += ", ";
    first = false;
    out += formatName(format);
  }
}

EntryKind entryKindOf(const CheckedDirectory& dir, std::size_t entry) {
  return dir.isDirectory[entry] ? EntryKind::DirectoryEntry : EntryKind::FileEntry;
}

// Appends the characters of `name` that `format` replaces, each quoted.
void appendReplaced(std::string& out, Writer writer, DiscFormat format, EntryKind kind,
                    std::string_view name) {
  bool first = true;
  for (const NameChar& c : replacedCharacters(writer, format, kind, name)) {
    if (!first) out += ", ";
    first = false;
    appendShellQuoted(out, name.substr(c.offset, c.size));
  }
}

// Appends, after "; " when `out` holds a part already, what `format`
// replaces in the name, and for UDF where genisoimage ends it.
void appendReplacedText(std::string& out, Writer writer, DiscFormat format, EntryKind kind,
                        std::string_view name) {
  std::string replaced;
  std::string endsBefore;
  const bool endsAtWide =
      format == DiscFormat::Udf ||
      (formatRule(format).scheme == NameScheme::Ucs2 && jolietEndsBeforeWideCharacter(writer));
  for (const NameChar& c : replacedCharacters(writer, format, kind, name)) {
    const bool ends = endsAtWide && !c.invalidByte && c.value > 0xFFFF;
    std::string& list = ends ? endsBefore : replaced;
    if (!list.empty()) list += ", ";
    appendShellQuoted(list, name.substr(c.offset, c.size));
  }
  if (!replaced.empty()) {
    if (!out.empty()) out += "; ";
    out += "replaces ";
    out += replaced;
  }
  if (!endsBefore.empty()) {
    if (!out.empty()) out += "; ";
    out += "ends it before ";
    out += endsBefore;
  }
}

std::string_view windowsTroubleText(WindowsTrouble trouble) {
  switch (trouble) {
    case WindowsTrouble::ReservedName:
      return "a device name to Windows, which opens the device instead";
    case WindowsTrouble::TrailingDot:
      return "ends in a dot, which Windows drops";
    case WindowsTrouble::TrailingSpace:
      return "ends in a space, which Windows drops";
    case WindowsTrouble::Character:
    case WindowsTrouble::None:
      break;
  }
  return "";
}

// Appends what the outcome `o` of an entry's name findings means: the name
// it becomes, and why.
void appendNameOutcomeText(std::string& out, const ImagePlan& plan, DiscFormat format,
                           const CheckedDirectory& dir, const std::vector<StoredFinding>& found,
                           const Outcome& o) {
  const Writer writer = plan.writer;
  const std::size_t entry = found.front().entry;
  const EntryKind kind = entryKindOf(dir, entry);
  const std::string_view name = dir.nameOf(entry);
  const auto each = [&](auto visit) { forEachFindingOf(o, found, visit); };
  if (o.category == OutcomeCategory::KeptAsItIs) {
    out += "recorded as it is";
  } else {
    out += "becomes ";
    appendShellQuoted(out, recordedName(plan.writer, plan.namingFormat(format), kind, name));
  }
  if (o.category == OutcomeCategory::Numbered) out += " with a number added";
  if (o.category == OutcomeCategory::Merged)
    out += ", as the other is: genisoimage adds no number, so a reader sees one of them";
  std::string parts;
  const auto part = [&]() -> std::string& {
    if (!parts.empty()) parts += "; ";
    return parts;
  };
  each([&](const StoredFinding& f) {
    switch (f.kind) {
      case FindingKind::TooLong:
        appendFindingReason(part(), writer, format, dir, f);
        break;
      case FindingKind::CharacterNotAllowed:
        if (o.category == OutcomeCategory::NameCase) {
          part() += "upper-cased";
        } else if (o.category == OutcomeCategory::KeptAsItIs) {
          part() += "the standard allows no dot in a directory name";
        } else {
          appendReplacedText(parts, writer, format, kind, name);
        }
        break;
      case FindingKind::Clash:
        part() += "clashes with ";
        appendShellQuoted(parts, dir.nameOf(f.aux));
        break;
      default:
        break;
    }
  });
  if (!parts.empty()) {
    out += " (";
    out += parts;
    out += ')';
  }
}

// Appends what `o` means for its entry: what the name becomes and why, or
// what happens to the entry.
void appendOutcomeText(std::string& out, DiscFormat format, const ImagePlan& plan,
                       const CheckedDirectory& dir, const std::vector<StoredFinding>& found,
                       const Outcome& o) {
  const std::size_t entry = found.front().entry;
  const EntryKind kind = entryKindOf(dir, entry);
  const std::string_view name = dir.nameOf(entry);
  const auto each = [&](auto visit) { forEachFindingOf(o, found, visit); };
  switch (o.category) {
    case OutcomeCategory::NameCut:
    case OutcomeCategory::NameCharacters:
    case OutcomeCategory::NameCase:
    case OutcomeCategory::Numbered:
    case OutcomeCategory::Merged:
    case OutcomeCategory::KeptAsItIs:
      appendNameOutcomeText(out, plan, format, dir, found, o);
      return;
    case OutcomeCategory::CaseTwin:
      each([&](const StoredFinding& f) {
        out += "recorded beside ";
        appendShellQuoted(out, dir.nameOf(f.aux));
        out += ", which differs in letter case alone: Windows opens one of them";
      });
      return;
    case OutcomeCategory::SymbolicLink:
      out += "a symbolic link, which only Rock Ridge records";
      return;
    case OutcomeCategory::LinkAsEmptyFile:
      out += "a symbolic link, recorded as an empty file beside Rock Ridge's link";
      return;
    case OutcomeCategory::SameJolietName:
      out += "its first ";
      out += std::to_string(jolietRefusalBytes(plan.writer, format));
      out += " bytes are those of ";
      each([&](const StoredFinding& f) { appendShellQuoted(out, dir.nameOf(f.aux)); });
      out += ": ";
      out += writerName(plan.writer);
      out += " takes them for one Joliet name and refuses to build the image";
      return;
    case OutcomeCategory::Unencodable: {
      bool tooLong = false;
      each([&](const StoredFinding& f) {
        if (f.kind != FindingKind::TooLong) return;
        appendFindingReason(out, plan.writer, format, dir, f);
        tooLong = true;
      });
      if (tooLong) {
        out += "; genisoimage records its length wrapped around, which no reader decodes";
        return;
      }
      out += "holds ";
      appendReplaced(out, plan.writer, format, kind, name);
      out += ", not UTF-8: genisoimage refuses to build the image";
      return;
    }
    case OutcomeCategory::WindowsName:
      each([&](const StoredFinding& f) {
        const auto trouble = static_cast<WindowsTrouble>(f.aux);
        if (trouble == WindowsTrouble::Character) {
          out += "holds ";
          std::string c;
          appendUtf8(c, static_cast<char32_t>(f.length));
          appendShellQuoted(out, c);
          out += ", which Windows refuses in names";
        } else {
          out += windowsTroubleText(trouble);
        }
      });
      return;
    case OutcomeCategory::TooDeep:
    case OutcomeCategory::PathTooLong:
    case OutcomeCategory::FileTooLarge:
      each([&](const StoredFinding& f) { appendFindingReason(out, plan.writer, format, dir, f); });
      if (o.category == OutcomeCategory::FileTooLarge) {
        out += "; the writer refuses the image";
      } else if (o.category == OutcomeCategory::TooDeep && o.consequence == Consequence::Renamed) {
        out += "; moved to the relocation directory";
      } else if (o.category == OutcomeCategory::TooDeep && o.consequence == Consequence::Lost) {
        out += "; left out";
      } else if (o.consequence == Consequence::Reader) {
        out += "; recorded as it is by ";
        out += writerName(plan.writer);
      }
      return;
  }
}

// One line of an entry: a consequence, what it means, and the formats it
// holds for.
struct OutcomeLine {
  Consequence consequence;
  OutcomeCategory category;
  std::string text;
  std::uint32_t formats;
};

// Adds `o` of `format` to `lines`, merged with a line of the same
// consequence and text.
void addOutcomeLine(std::vector<OutcomeLine>& lines, DiscFormat format, const ImagePlan& plan,
                    const CheckedDirectory& dir, const std::vector<StoredFinding>& found,
                    const Outcome& o) {
  std::string text;
  appendOutcomeText(text, format, plan, dir, found, o);
  const std::uint32_t bit = std::uint32_t{1} << static_cast<unsigned>(format);
  for (OutcomeLine& line : lines) {
    if (line.consequence == o.consequence && line.text == text) {
      line.formats |= bit;
      return;
    }
  }
  lines.push_back({o.consequence, o.category, std::move(text), bit});
}

void appendLineBody(std::string& out, const OutcomeLine& line) {
  out += consequenceName(line.consequence);
  out += " in ";
  appendFormatList(out, line.formats);
  out += ": ";
  out += line.text;
}

// Appends an entry's lines: one line when it has one, else its path and
// then each line below it; with `eachWithPath`, every line with the path,
// for tools that read a line at a time.
void appendEntryLines(std::string& out, const CheckedDirectory& dir, std::size_t entry,
                      std::vector<OutcomeLine>& lines, bool eachWithPath) {
  std::stable_sort(lines.begin(), lines.end(), [](const OutcomeLine& a, const OutcomeLine& b) {
    return a.consequence < b.consequence;
  });
  if (eachWithPath) {
    std::string path;
    appendQuotedEntryPath(path, dir, entry);
    for (const OutcomeLine& line : lines) {
      out += "  ";
      out += path;
      out += ": ";
      appendLineBody(out, line);
      out += '\n';
    }
    return;
  }
  out += "  ";
  appendQuotedEntryPath(out, dir, entry);
  if (lines.size() == 1) {
    out += ": ";
    appendLineBody(out, lines.front());
    out += '\n';
    return;
  }
  out += '\n';
  for (const OutcomeLine& line : lines) {
    out += "    ";
    appendLineBody(out, line);
    out += '\n';
  }
}

// Outcomes of one consequence and category are listed one by one up to
// this many entries, and grouped past it.
constexpr std::uint64_t kListedUpTo = 10;
// Examples a group shows.
constexpr std::size_t kGroupExamples = 3;

void appendSummaryTable(std::string& b, const OutcomeSummary& summary,
                        const CheckOptions& options) {
  b += "\nFormat          Lost     Clash   Renamed    Mapped    Reader\n";
  char line[160];
  for (const DiscFormat format : options.formats) {
    const std::uint64_t* n = summary.byFormat[static_cast<std::size_t>(format)];
    static_cast<void>(
        std::snprintf(line, sizeof line,
                      "%-11s %8" PRIu64 " %9" PRIu64 " %9" PRIu64 " %9" PRIu64 " %9" PRIu64 "\n",
                      std::string(formatName(format)).c_str(), n[0], n[1], n[2], n[3], n[4]));
    b += line;
  }
  b += "(entries each format loses, makes clash, renames, only upper-cases, or\n"
       " records as they are for a reader to trip on)\n";
}

}  // namespace

namespace {

// What a cause stops the writer for, in words, after its count.
std::string_view refusalText(Refusal refusal, const ImagePlan& plan, bool one) {
  switch (refusal) {
    case Refusal::SameJolietName:
      // The writer compares the names' bytes, not their Joliet names.
      if (plan.jolietLong)
        return one ? " entry whose first 103 bytes equal another name's, one Joliet name to it"
                   : " entries whose first 103 bytes equal another name's, one Joliet name to it";
      return one ? " entry whose first 64 bytes equal another name's, one Joliet name to it"
                 : " entries whose first 64 bytes equal another name's, one Joliet name to it";
    case Refusal::UndecodableName:
      return one ? " entry whose name is not UTF-8, which Joliet and UDF cannot record"
                 : " entries whose names are not UTF-8, which Joliet and UDF cannot record";
    case Refusal::LargeFile:
      return one ? " file of 4 GiB or more, which one extent cannot hold"
                 : " files of 4 GiB or more, which one extent cannot hold";
  }
  return "";
}

// The writer, the command that builds the image, and when it stops, why
// and what builds it instead.
void appendImageLines(std::string& b, const CheckedTree& tree, const ImageVerdict& verdict) {
  const ImagePlan& plan = tree.plan;
  b += "Writer: ";
  b += writerName(plan.writer);
  if (plan.writerNamed) {
    b += ", as --writer names it\n";
  } else {
    b += plan.udf ? ", as udf is selected (--writer names another)\n"
                  : ", as udf is not selected (--writer names another)\n";
  }
  b += "Command: ";
  b += treeImageCommand(tree, plan);
  b += '\n';
  if (verdict.builds()) return;
  b += "Image: NOT BUILT: ";
  b += writerName(plan.writer);
  b += " stops at\n";
  for (const RefusalCause& cause : verdict.causes) {
    b += "  ";
    appendJsonNumber(b, cause.entries);
    b += refusalText(cause.refusal, plan, cause.entries == 1);
    b += ":\n   ";
    for (const std::string& path : cause.examples) {
      b += ' ';
      appendShellQuoted(b, path);
    }
    if (cause.entries > cause.examples.size()) {
      b += " and ";
      appendJsonNumber(b, cause.entries - cause.examples.size());
      b += " more";
    }
    b += '\n';
  }
  if (verdict.instead) {
    b += "Builds instead: ";
    b += treeImageCommand(tree, *verdict.instead);
    b += '\n';
  } else {
    b += "No option builds it: rename these entries (nmguard-check --fix)\n";
  }
}

// The tree's totals and the tables: consequences, media, and the
// directories recorded again.
void appendTreeHead(std::string& b, const CheckedTree& tree, const OutcomeSummary& summary,
                    const ImageVerdict& verdict, const CheckOptions& options) {
  b += "Tree: ";
  appendShellQuoted(b, tree.shown);
  b += "\nDirectories: ";
  appendJsonNumber(b, tree.directories == UINT64_MAX ? UINT64_MAX : tree.directories + 1);
  b += "  Files: ";
  appendJsonNumber(b, tree.files);
  b += "  Bytes: ";
  appendJsonNumber(b, tree.bytes);
  b += " (";
  appendSize(b, tree.bytes);
  b += ")\n";
  appendImageLines(b, tree, verdict);
  appendSummaryTable(b, summary, options);
  b += "\nMedium   Capacity     (size)      Needed     (size)      Fill       Left     (size)\n";
  char line[200];
  for (const MediumFigures& m : mediaFigures(tree, options.media)) {
    const std::uint64_t left = m.fits ? m.capacity - m.needed : m.needed - m.capacity;
    std::string leftSize = m.fits ? "" : "-";
    leftSize += sizeText(left);
    static_cast<void>(std::snprintf(
        line, sizeof line, "%-6s %10" PRIu64 " %10s  %10" PRIu64 " %10s %8s%% %10s %10s%s\n",
        std::string(mediumName(m.medium)).c_str(), m.capacity, sizeText(m.capacity).c_str(),
        m.needed, sizeText(m.needed).c_str(), percent(m.needed, m.capacity).c_str(),
        leftSectors(m).c_str(), leftSize.c_str(), m.fits ? "" : "  does not fit"));
    b += line;
  }
  b += verdict.builds() ? "(sectors of 2048 bytes, of the image the command above builds)\n"
                        : "(sectors of 2048 bytes, of the image the command above would build,\n"
                          " did it not stop)\n";
  if (tree.repeated.empty()) return;
  // Reached twice (through a followed link or a second mount): recorded
  // twice, its data stored once.
  b += "\nDirectories recorded again (";
  appendJsonNumber(b, tree.repeated.size());
  b += "):\n";
  for (const CheckedTree::Repeated& r : tree.repeated) {
    b += "  ";
    appendShellQuoted(b, r.path + "/");
    b += ": repeats ";
    appendShellQuoted(b, (r.repeats.empty() ? std::string(".") : r.repeats) + "/");
    b += ", ";
    appendJsonNumber(b, r.entries);
    b += r.entries == 1 ? " entry below it\n" : " entries below it\n";
  }
}

// The outcomes grouped, by consequence and category, as the entries come
// in path order: how many entries, in which formats, and a few examples.
struct Group {
  std::uint64_t entries = 0;
  std::uint32_t formats = 0;
  struct Example {
    std::string path;
    std::uint32_t formats;
    std::string text;
  };
  std::vector<Example> examples;
};
using Groups = Group[kConsequenceCount][kCategoryCount];

// Adds an entry to the groups it has outcomes in (`formats`, by
// consequence and category), and its first line of each group that wants
// an example (`lines`, made only for those).
void addToGroups(Groups& groups, const std::uint32_t (&formats)[kConsequenceCount][kCategoryCount],
                 const std::vector<OutcomeLine>& lines, const CheckedDirectory& dir,
                 std::size_t entry) {
  for (std::size_t c = 0; c < kConsequenceCount; ++c) {
    for (std::size_t g = 0; g < kCategoryCount; ++g) {
      if (formats[c][g] == 0) continue;
      ++groups[c][g].entries;
      groups[c][g].formats |= formats[c][g];
    }
  }
  bool exampled[kConsequenceCount][kCategoryCount] = {};
  for (const OutcomeLine& line : lines) {
    const auto c = static_cast<std::size_t>(line.consequence);
    const auto g = static_cast<std::size_t>(line.category);
    Group& group = groups[c][g];
    if (exampled[c][g] || group.examples.size() >= kGroupExamples) continue;
    exampled[c][g] = true;
    std::string path;
    appendQuotedEntryPath(path, dir, entry);
    group.examples.push_back({std::move(path), line.formats, line.text});
  }
}

void appendGroups(std::string& t, const Groups& groups) {
  bool headed = false;
  for (const Consequence c : kAllConsequences) {
    for (std::size_t g = 0; g < kCategoryCount; ++g) {
      const Group& group = groups[static_cast<std::size_t>(c)][g];
      if (group.entries == 0) continue;
      if (!headed) {
        t += "\nFindings grouped (nmguard-check --all lists each one):\n";
        headed = true;
      }
      t += "  ";
      t += consequenceName(c);
      t += ", ";
      t += categoryName(static_cast<OutcomeCategory>(g));
      t += ": ";
      appendJsonNumber(t, group.entries);
      t += group.entries == 1 ? " entry in " : " entries in ";
      appendFormatList(t, group.formats);
      t += ", such as\n";
      for (const Group::Example& example : group.examples) {
        t += "    ";
        t += example.path;
        // The formats are said where they are not all the group's.
        if (example.formats != group.formats) {
          t += ": in ";
          appendFormatList(t, example.formats);
        }
        t += ": ";
        t += example.text;
        t += '\n';
      }
    }
  }
}

}  // namespace

void writeTextReport(CheckOutput& out, const CheckedTree& tree, const OutcomeSummary& summary,
                     const ImageVerdict& verdict, const CheckOptions& options) {
  appendTreeHead(out.buffer(), tree, summary, verdict, options);
  if (std::all_of(std::begin(summary.total), std::end(summary.total),
                  [](std::uint64_t n) { return n == 0; }))
    return;
  const bool listAll = options.listAll;
  // Grouped where one format has more than a few of one consequence and
  // category, so that a few of another format's stay listed one by one.
  const auto grouped = [&](DiscFormat format, const Outcome& o) {
    return !listAll && !listedInFull(format, o) &&
           summary.categoryEntries[static_cast<std::size_t>(format)][static_cast<std::size_t>(
               o.consequence)][static_cast<std::size_t>(o.category)] > kListedUpTo;
  };
  Groups groups;
  EntryFindingsCursor cursor(tree, options.formats);
  std::vector<Outcome> outcomes;
  std::vector<OutcomeLine> listed;
  std::vector<OutcomeLine> groupedLines;
  bool headed = false;
  while (cursor.next()) {
    const CheckedDirectory& dir = cursor.directory();
    listed.clear();
    groupedLines.clear();
    std::uint32_t groupFormats[kConsequenceCount][kCategoryCount] = {};
    for (const DiscFormat format : options.formats) {
      const std::vector<StoredFinding>& found = cursor.findings(format);
      if (found.empty()) continue;
      entryOutcomes(format, tree.plan, dir, found, outcomes);
      for (const Outcome& o : outcomes) {
        if (o.consequence == Consequence::Mapped && !listAll) continue;
        if (!grouped(format, o)) {
          addOutcomeLine(listed, format, tree.plan, dir, found, o);
          continue;
        }
        const auto c = static_cast<std::size_t>(o.consequence);
        const auto g = static_cast<std::size_t>(o.category);
        groupFormats[c][g] |= std::uint32_t{1} << static_cast<unsigned>(format);
        // Words only for the examples: most grouped outcomes need none.
        if (groups[c][g].examples.size() < kGroupExamples)
          addOutcomeLine(groupedLines, format, tree.plan, dir, found, o);
      }
    }
    addToGroups(groups, groupFormats, groupedLines, dir, cursor.entry());
    if (listed.empty()) continue;
    if (!headed) {
      out.buffer() += listAll ? "\nFindings:\n" : "\nFindings to decide on:\n";
      headed = true;
    }
    appendEntryLines(out.buffer(), dir, cursor.entry(), listed, listAll);
    out.maybeFlush();
  }
  if (!listAll) appendGroups(out.buffer(), groups);
}

namespace {

// The formats with their counts, and the summary of their consequences.
void appendJsonFormatsAndSummary(std::string& b, const CheckedTree& tree,
                                 const OutcomeSummary& summary, const CheckOptions& options) {
  b += ",\"formats\":[";
  for (std::size_t i = 0; i < options.formats.size(); ++i) {
    if (i > 0) b += ',';
    b += R"({"format":")";
    b += formatName(options.formats[i]);
    b += '"';
    appendJsonMember(b, "findings",
                     tree.findingCounts[static_cast<std::size_t>(options.formats[i])]);
    for (const Consequence c : kAllConsequences)
      appendJsonMember(b, consequenceName(c),
                       summary.byFormat[static_cast<std::size_t>(options.formats[i])]
                                       [static_cast<std::size_t>(c)]);
    b += '}';
  }
  b += R"(],"summary":{)";
  for (const Consequence c : kAllConsequences) {
    if (c != kAllConsequences[0]) b += ',';
    b += '"';
    b += consequenceName(c);
    b += "\":";
    appendJsonNumber(b, summary.total[static_cast<std::size_t>(c)]);
  }
  b += R"(,"calls_for_action":)";
  b += treeCallsForAction(summary, options.strict) ? "true" : "false";
  b += '}';
}

// Appends the findings of `format` in `run`, each with the outcome it is
// part of: a run holds each of its entries' findings whole.
void appendJsonRun(std::string& text, DiscFormat format, const ImagePlan& plan,
                   const FindingRun& run) {
  const CheckedDirectory& dir = *run.directory;
  const std::string_view encoded = dir.findingsOf(format);
  thread_local std::vector<StoredFinding> found;
  thread_local std::vector<Outcome> outcomes;
  StoredFinding f;
  for (std::size_t offset = run.begin; offset < run.end;) {
    found.clear();
    do {
      const std::size_t next = readFinding(encoded, offset, f);
      if (!found.empty() && f.entry != found.front().entry) break;
      found.push_back(f);
      offset = next;
    } while (offset < run.end);
    entryOutcomes(format, plan, dir, found, outcomes);
    for (std::size_t i = 0; i < found.size(); ++i) {
      const std::uint32_t bit = i < 32 ? std::uint32_t{1} << i : 0;
      const Outcome* o = &outcomes.front();
      for (const Outcome& candidate : outcomes) {
        if ((candidate.findings & bit) != 0) o = &candidate;
      }
      text += ",\n";
      appendJsonFinding(text, plan, format, dir, found[i], *o);
    }
  }
}

}  // namespace

void writeJsonTree(CheckOutput& out, const CheckedTree& tree, const OutcomeSummary& summary,
                   const ImageVerdict& verdict, const CheckOptions& options, std::size_t threads) {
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
  appendJsonString(b, writerName(tree.plan.writer));
  b += R"(,"writer_named":)";
  b += tree.plan.writerNamed ? "true" : "false";
  b += R"(,"command":)";
  appendJsonString(b, treeImageCommand(tree, tree.plan));
  b += R"(,"builds":)";
  b += verdict.builds() ? "true" : "false";
  b += R"(,"causes":[)";
  for (std::size_t i = 0; i < verdict.causes.size(); ++i) {
    const RefusalCause& cause = verdict.causes[i];
    b += i > 0 ? R"(,{"cause":")" : R"({"cause":")";
    b += refusalName(cause.refusal);
    b += '"';
    appendJsonMember(b, "entries", cause.entries);
    b += R"(,"examples":[)";
    for (std::size_t e = 0; e < cause.examples.size(); ++e) {
      if (e > 0) b += ',';
      b += '{';
      appendJsonName(b, "path", cause.examples[e]);
      b += '}';
    }
    b += "]}";
  }
  b += R"(],"builds_instead":)";
  if (verdict.builds() || !verdict.instead) {
    b += "null";
  } else {
    appendJsonString(b, treeImageCommand(tree, *verdict.instead));
  }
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
  appendJsonFormatsAndSummary(b, tree, summary, options);
  b += ",\"media\":[";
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
        [format, &tree](const FindingRun& run, std::string& text) {
          appendJsonRun(text, format, tree.plan, run);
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
