#include "texts/format.h"

#include <cmath>
#include <cstdio>

#include "rules/codepage850.h"

namespace nmguard {
namespace {

// The integer path below handles up to three decimals, all the program's
// texts use; m * 10^3 with a 53-bit m stays below 2^63.
constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000};
constexpr int kMaxExactDecimals = 3;

void appendUnsigned(std::string& out, std::uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0)
    out.push_back(digits[--n]);
}

// Rounds `magnitude` (finite, not negative) to `decimals` places exactly, ties
// away from zero, and returns it scaled by 10^decimals. It works on the binary
// value itself: magnitude = mant / 2^shift with a 53-bit mant, so the rounding
// is an integer shift with half a unit added, and no intermediate decimal
// string can round twice. Returns false when the result does not fit in 64
// bits.
bool roundScaled(double magnitude, int decimals, std::uint64_t& scaled) {
  int exp = 0;
  const double frac = std::frexp(magnitude, &exp);
  const auto mant = static_cast<std::uint64_t>(std::ldexp(frac, 53));
  const int shift = 53 - exp;
  const std::uint64_t pow = kPow10[decimals];
  if (shift <= 0) {
    // An integer; exact as long as it fits.
    if (-shift > 63 || mant > (UINT64_MAX >> -shift) / pow) return false;
    scaled = (mant << -shift) * pow;
    return true;
  }
  const std::uint64_t product = mant * pow;  // < 2^63
  if (shift >= 64) {
    scaled = 0;  // below half a unit of the last decimal
    return true;
  }
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  scaled = (product + half) >> shift;
  return true;
}

}  // namespace

void appendFixed(std::string& out, double value, int decimals, int width) {
  if (decimals < 0) decimals = 0;
  std::string digits;
  std::uint64_t scaled = 0;
  if (decimals <= kMaxExactDecimals && std::isfinite(value) &&
      roundScaled(std::fabs(value), decimals, scaled)) {
    if (std::signbit(value) && scaled != 0) digits.push_back('-');
    appendUnsigned(digits, scaled / kPow10[decimals]);
    if (decimals > 0) {
      digits.push_back('.');
      const std::string frac = std::to_string(scaled % kPow10[decimals]);
      digits.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
      digits += frac;
    }
  } else {
    // Beyond what the program's figures reach; the C library is right here
    // but for exact ties, which it rounds to even. Only a precision far beyond
    // the texts' could make a result longer than the buffer; it is cut short.
    char buf[400];
    static_cast<void>(std::snprintf(buf, sizeof buf, "%.*f", decimals, value));
    digits = buf;
  }
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), ' ');
  out += digits;
}

std::string formatFixed(double value, int decimals, int width) {
  std::string out;
  appendFixed(out, value, decimals, width);
  return out;
}

TerminalCharset terminalCharsetOf(std::string_view codeset) {
  std::string folded;
  for (const char c : codeset) {
    folded.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return folded == "UTF-8" || folded == "UTF8" ? TerminalCharset::Utf8
                                               : TerminalCharset::SingleByte;
}

StreamForm streamFormFor(TextEncoding buildEncoding, bool terminal, TerminalCharset charset) {
  if (!terminal) return {buildEncoding, NameFilter::Unchanged};
  const bool utf8 = charset == TerminalCharset::Utf8;
  const NameFilter names = utf8 ? NameFilter::TerminalUtf8 : NameFilter::TerminalSingleByte;
  // The build option asks for UTF-8 with LF everywhere, whatever the locale;
  // the names are still filtered for what the terminal really shows.
  if (buildEncoding == TextEncoding::Utf8Lf) return {TextEncoding::Utf8Lf, names};
  return {utf8 ? TextEncoding::Utf8Crlf : TextEncoding::Cp850Crlf, names};
}

void appendName(std::string& out, std::string_view bytes, NameFilter filter) {
  switch (filter) {
    case NameFilter::Unchanged:
      out += bytes;
      return;
    case NameFilter::TerminalSingleByte:
      // A terminal that is not in UTF-8 mode may take 0x80-0x9F as the C1
      // controls (0x9B is CSI), so those go with the C0 controls and DEL.
      for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(b < 0x20 || (b >= 0x7F && b <= 0x9F) ? '?' : c);
      }
      return;
    case NameFilter::TerminalUtf8:
      for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(bytes, i, cp);
        // A byte outside a valid sequence is shown as '?' too: terminals
        // differ on it (a replacement glyph, a Latin-1 fallback in which
        // 0x9B is CSI, or a lead byte that swallows what follows), and none
        // of those should depend on a file's name.
        if (len == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          out.push_back('?');
          i += len == 0 ? 1 : len;
          continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
      }
      return;
  }
}

void appendFormatted(std::string& out, std::string_view format, TextEncoding encoding,
                     std::initializer_list<TextArg> args) {
  appendFormatted(out, format, StreamForm{encoding, NameFilter::Unchanged}, args);
}

void appendFormatted(std::string& out, std::string_view format, StreamForm form,
                     std::initializer_list<TextArg> args) {
  appendFormatted(out, format, form, args.begin(), args.size());
}

void appendFormatted(std::string& out, std::string_view format, TextEncoding encoding,
                     const TextArg* args, std::size_t count) {
  appendFormatted(out, format, StreamForm{encoding, NameFilter::Unchanged}, args, count);
}

void appendFormatted(std::string& out, std::string_view format, StreamForm form,
                     const TextArg* args, std::size_t count) {
  const TextArg* arg = args;
  const TextArg* const argsEnd = args + count;
  // Literal runs are encoded straight into `out`: this runs once for every
  // invalid name, and a tree may have millions.
  const auto appendLiteral = [&](std::string_view text) {
    if (form.texts == TextEncoding::Utf8Lf) {
      out += text;
      return;
    }
    for (std::size_t end = text.find('\n'); !text.empty(); end = text.find('\n')) {
      if (form.texts == TextEncoding::Cp850Crlf) {
        appendTextCp850(out, text.substr(0, end));
      } else {
        out += text.substr(0, end);
      }
      if (end == std::string_view::npos) break;
      out += "\r\n";
      text.remove_prefix(end + 1);
    }
  };
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      appendLiteral(format.substr(i));
      break;
    }
    appendLiteral(format.substr(i, pct - i));
    i = pct + 1;
    int width = 0;
    int precision = 6;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      width = width * 10 + (format[i++] - '0');
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        precision = precision * 10 + (format[i++] - '0');
      }
    }
    if (i >= format.size()) break;
    const char conversion = format[i++];
    if (conversion == '%') {
      out.push_back('%');
      continue;
    }
    if (arg == argsEnd) continue;
    const TextArg& a = *arg++;
    switch (conversion) {
      case 'd':
        if (a.integer < 0) out.push_back('-');
        appendUnsigned(out, a.integer < 0 ? 0 - static_cast<std::uint64_t>(a.integer)
                                          : static_cast<std::uint64_t>(a.integer));
        break;
      case 'f':
        appendFixed(out, a.real, precision, width);
        break;
      case 's':
        appendName(out, a.bytes, form.names);
        break;
      default:
        break;
    }
  }
}

bool parseDecimal(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  out = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (c < '0' || c > '9' || out > (UINT64_MAX - digit) / 10) return false;
    out = out * 10 + digit;
  }
  return true;
}

}  // namespace nmguard
