#include "check/report.h"

#include <algorithm>
#include <cinttypes>

#include "check/json.h"
#include "rules/codepage850.h"
#include "scan/dir_listing.h"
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

// "U+" and at least four upper-case hex digits.
void appendCodePoint(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char text[8];
  std::size_t n = 0;
  for (auto v = static_cast<std::uint32_t>(c); v != 0 || n < 4; v >>= 4)
    text[n++] = kHex[v & 0xF];
  out += "U+";
  while (n > 0)
    out.push_back(text[--n]);
}

bool hasJoliet(const std::vector<DiscFormat>& formats) {
  return std::any_of(formats.begin(), formats.end(), [](DiscFormat f) {
    return f == DiscFormat::Joliet || f == DiscFormat::JolietLong;
  });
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

void appendJsonFinding(std::string& out, DiscFormat format, const CheckedDirectory& dir,
                       const StoredFinding& f) {
  const FindingKind kind = f.kind;
  out += R"({"format":")";
  out += formatName(format);
  out += "\",";
  appendJsonName(out, "path", dir.pathOf(f.entry));
  out += dir.isDirectory[f.entry] ? R"(,"type":"directory")" : R"(,"type":"file")";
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
  }
  out += '}';
}

}  // namespace

void CheckOutput::flush() {
  if (buffer_.empty()) return;
  // A Windows console shows UTF-8 bytes right only when its code page is
  // UTF-8; given the text, it shows every name whatever its code page.
  // The buffer goes out only after a whole line or finding, so no
  // character is split between two writes.
  switch (writeUtf8ToConsole(stream_, buffer_)) {
    case ConsoleWrite::NotAConsole:
      if (std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size()) failed_ = true;
      break;
    case ConsoleWrite::Written:
      break;
    case ConsoleWrite::Failed:
      failed_ = true;
      break;
  }
  buffer_.clear();
}

bool CheckOutput::finish() {
  flush();
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) failed_ = true;
  return !failed_;
}

std::vector<MediumFigures> mediaFigures(const CheckedTree& tree,
                                        const std::vector<DiscFormat>& formats,
                                        const std::vector<Medium>& media) {
  const std::uint64_t directories =
      tree.directories == UINT64_MAX ? UINT64_MAX : tree.directories + 1;
  const std::uint64_t needed =
      estimateSectors(tree.fileSectors, directories, hasJoliet(formats) ? 2 : 1);
  std::vector<MediumFigures> figures;
  figures.reserve(media.size());
  for (const Medium m : media)
    figures.push_back({m, mediumSectors(m), needed, needed <= mediumSectors(m)});
  return figures;
}

void appendDisplayName(std::string& out, std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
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

std::string findingReason(const CheckedDirectory& dir, const StoredFinding& f) {
  std::string r;
  appendFindingReason(r, dir, f);
  return r;
}

void appendFindingReason(std::string& out, const CheckedDirectory& dir, const StoredFinding& f) {
  std::string& r = out;
  const LengthUnit unit = f.unit;
  const auto measure = [&](std::string_view what, std::string_view value) {
    r += what;
    r += ": ";
    r += value;
    if (unit != LengthUnit::Levels) {
      r += ' ';
      r += unitName(unit);
    }
    r += ", limit ";
    appendJsonNumber(r, f.limit);
  };
  std::string value;
  switch (f.kind) {
    case FindingKind::TooLong: {
      const NamePart part = f.part;
      appendJsonNumber(value, f.length);
      measure(part == NamePart::Base        ? "base name too long"
              : part == NamePart::Extension ? "extension too long"
                                            : "name too long",
              value);
      break;
    }
    case FindingKind::TooDeep:
      value = "level ";
      appendJsonNumber(value, f.length);
      measure("too deep", value);
      break;
    case FindingKind::PathTooLong:
      appendJsonNumber(value, f.length);
      measure("path too long", value);
      break;
    case FindingKind::FileTooLarge:
      appendJsonNumber(value, f.length);
      measure("file too large", value);
      break;
    case FindingKind::CharacterNotAllowed: {
      const auto c = static_cast<char32_t>(f.length);
      if (f.invalidByte) {
        r += "byte not allowed: ";
        appendHexByte(r, static_cast<unsigned char>(c), "0x");
        r += " (not UTF-8)";
      } else {
        r += "character not allowed: ";
        appendCodePoint(r, c);
        if (hasGlyph(c)) {
          std::string glyph;
          appendUtf8(glyph, c);
          r += " '";
          appendDisplayName(r, glyph);
          r += '\'';
        }
      }
      if (f.aux > 1) {
        r += ", ";
        appendJsonNumber(r, f.aux);
        r += " in all";
      }
      break;
    }
    case FindingKind::Clash:
      r += "clashes with ";
      appendDisplayName(r, dir.nameOf(f.aux));
      break;
  }
}

void writeTextReport(CheckOutput& out, const CheckedTree& tree, const CheckOptions& options) {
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
  for (const MediumFigures& m : mediaFigures(tree, options.formats, options.media)) {
    static_cast<void>(std::snprintf(line, sizeof line,
                                    "%-6s %10" PRIu64 " %10" PRIu64 " %8s%% %10s%s\n",
                                    std::string(mediumName(m.medium)).c_str(), m.capacity, m.needed,
                                    percent(m.needed, m.capacity).c_str(), leftSectors(m).c_str(),
                                    m.fits ? "" : "  does not fit"));
    b += line;
  }
  b += hasJoliet(options.formats)
           ? "(sectors of 2048 bytes; estimated with a second directory tree for Joliet)\n"
           : "(sectors of 2048 bytes)\n";
  for (const DiscFormat format : options.formats) {
    const std::uint64_t count = tree.findingCounts[static_cast<std::size_t>(format)];
    if (count == 0) continue;
    b += "\nFindings for ";
    b += formatName(format);
    b += " (";
    appendJsonNumber(b, count);
    b += "):\n";
    // Sorted by path, findings come in runs of one directory, whose
    // displayed form is made once.
    const CheckedDirectory* shown = nullptr;
    std::string directory;
    forEachFindingByPath(tree, format, [&](const CheckedDirectory& dir, const StoredFinding& f) {
      if (&dir != shown) {
        shown = &dir;
        directory.clear();
        appendDisplayName(directory, dir.path);
        if (!directory.empty()) directory += '/';
      }
      b += "  ";
      b += directory;
      appendDisplayName(b, dir.nameOf(f.entry));
      if (dir.isDirectory[f.entry]) b += '/';
      b += ": ";
      appendFindingReason(b, dir, f);
      b += '\n';
      out.maybeFlush();
    });
  }
}

void writeJsonTree(CheckOutput& out, const CheckedTree& tree, const CheckOptions& options) {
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
  for (const MediumFigures& m : mediaFigures(tree, options.formats, options.media)) {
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
    forEachFindingByPath(tree, format, [&](const CheckedDirectory& dir, const StoredFinding& f) {
      if (!first) b += ',';
      first = false;
      b += "\n";
      appendJsonFinding(b, format, dir, f);
      out.maybeFlush();
    });
  }
  b += "]}";
}

}  // namespace nmguard
