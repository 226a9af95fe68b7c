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

void appendFormatted(std::string& out, std::string_view format, TextEncoding encoding,
                     std::initializer_list<TextArg> args) {
  const TextArg* arg = args.begin();
  // Literal runs are encoded straight into `out`: this runs once for every
  // invalid name, and a tree may have millions.
  const auto appendLiteral = [&](std::string_view text) {
    if (encoding == TextEncoding::Utf8Lf) {
      out += text;
      return;
    }
    for (std::size_t end = text.find('\n'); !text.empty(); end = text.find('\n')) {
      appendTextCp850(out, text.substr(0, end));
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
    if (arg == args.end()) continue;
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
        out += a.bytes;
        break;
      default:
        break;
    }
  }
}

}  // namespace nmguard
