#include "check/report/wording.h"

#include <cstdio>
#include <cstring>

#include "check/report/escaping.h"
#include "rules/media.h"
#include "rules/utf8.h"
#include "texts/json.h"

namespace nmguard {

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

void appendFormatList(std::string& out, std::uint32_t formats) {
  bool first = true;
  for (const DiscFormat format : kAllDiscFormats) {
    if ((formats & (std::uint32_t{1} << static_cast<unsigned>(format))) == 0) continue;
    if (!first) out += ", ";
    first = false;
    out += formatName(format);
  }
}

namespace {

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

}  // namespace

// Returns true when a path too long for `format` leaves the entry out of
// the image: Joliet's limit is xorriso's, which drops the entry.
bool leftOutByJolietPath(DiscFormat format) {
  return format == DiscFormat::Joliet;
}

// The measured differences (see the format table and rules/writers.h): xorriso -as mkisofs
// records ISO 9660 directories below level 8 and paths over 255 characters
// as they are, and cuts a directory name at levels 2 and 3 to 30 characters
// where the standard allows 31; it keeps a Joliet file name of 64 characters
// and a dot, not counting the dot; Joliet's path limit and joliet-long's
// name limit are its own, the Joliet standard having neither.
LimitSource limitSource(Writer writer, DiscFormat format, const CheckedDirectory& dir,
                        const StoredFinding& f) {
  const bool iso = isIsoLevel(format);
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
      if (iso && formatRule(format).maxFileBase == kNoLimit && dir.isDirectory[f.entry])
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
    while (plain < name.size() && shownAsItIs(static_cast<unsigned char>(name[plain])))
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
      r.add(dir.isSpecialAt(f.entry) ? "left out: a FIFO, socket or device"
                                     : "left out: a symbolic link");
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

}  // namespace nmguard
