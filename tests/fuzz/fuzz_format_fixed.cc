// Fuzzes the fixed-point formatting of the report's figures against the
// exact decimal expansion of the double, rounded by hand with ties away from
// zero.
//
// Input: byte 0 chooses how the value is built, its decimals and its sign;
// byte 1 the field width; the rest the value's bits. Exact ties are rare among
// random doubles, so one way of building values makes nothing but ties and
// their neighbours.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "texts/format.h"

namespace {

std::uint64_t readBits(const std::uint8_t* data, std::size_t size) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < size && i < 8; ++i)
    bits |= std::uint64_t{data[i]} << (8 * i);
  return bits;
}

// Every finite double has at most 1074 binary, so at most 1074 decimal,
// places; 1100 printed places are exact and the C library prints them so.
constexpr int kExactPlaces = 1100;

// `magnitude` (finite, not negative) rounded to `decimals` places, ties away
// from zero, from its exact decimal expansion.
std::string referenceFixed(double magnitude, int decimals) {
  static char buffer[kExactPlaces + 400];
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", kExactPlaces, magnitude);
  FUZZ_CHECK(n > 0 && static_cast<std::size_t>(n) < sizeof buffer);
  const std::string exact(buffer, static_cast<std::size_t>(n));
  const std::size_t point = exact.find('.');
  FUZZ_CHECK(point != std::string::npos);
  // Digits to keep, without the point; the first dropped digit decides.
  std::string kept = exact.substr(0, point) + exact.substr(point + 1, decimals);
  if (exact[point + 1 + decimals] >= '5') {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9')
      kept[--i] = '0';
    if (i == 0)
      kept.insert(kept.begin(), '1');
    else
      ++kept[i - 1];
  }
  if (decimals == 0) return kept;
  return kept.substr(0, kept.size() - decimals) + "." + kept.substr(kept.size() - decimals);
}

bool allZeroDigits(const std::string& s) {
  for (const char c : s) {
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t control = data[0];
  const int width = data[1] % 48;
  const std::uint64_t bits = readBits(data + 2, size - 2);
  const int decimals = control & 3;
  const bool negative = (control & 4) != 0;

  double magnitude = 0;
  switch ((control >> 3) & 3) {
    case 0:  // any double
      std::memcpy(&magnitude, &bits, sizeof magnitude);
      magnitude = std::fabs(magnitude);
      break;
    case 1:  // a 53-bit integer scaled by a power of two, small numbers mostly
      magnitude = std::ldexp(static_cast<double>(bits & ((std::uint64_t{1} << 53) - 1)),
                             -static_cast<int>((bits >> 53) % 80));
      break;
    default: {  // an exact tie at `decimals` places, or a neighbour of one
      const std::uint64_t odd = (bits & ((std::uint64_t{1} << 50) - 1)) | 1;
      magnitude = std::ldexp(static_cast<double>(odd), -(decimals + 1));
      if ((control >> 3) & 4)  // bit 5
        magnitude = std::nextafter(magnitude, (control & 0x40) ? INFINITY : 0.0);
      break;
    }
  }
  const double value = negative ? -magnitude : magnitude;

  // Decimals the report does not use, infinities and NaNs must not crash.
  if (!std::isfinite(value) || (control & 0x80)) {
    (void)nmguard::formatFixed(value, static_cast<int>(bits % 40) - 4, width);
    return 0;
  }

  const std::string result = nmguard::formatFixed(value, decimals, width);
  std::string digits = referenceFixed(magnitude, decimals);
  // A figure that rounds to zero carries no sign.
  if (negative && !allZeroDigits(digits)) digits.insert(digits.begin(), '-');
  const std::string padding(digits.size() < static_cast<std::size_t>(width)
                                ? static_cast<std::size_t>(width) - digits.size()
                                : 0,
                            ' ');
  FUZZ_CHECK(result == padding + digits);

  // Read back, the text is within half a unit of its last place of the value.
  const double parsed = std::strtod(result.c_str(), nullptr);
  const long double error = std::fabs(static_cast<long double>(parsed) - value);
  const long double halfUnit = 0.5L * std::pow(10.0L, -decimals);
  const long double ulp = std::nextafter(std::fmax(std::fabs(value), std::fabs(parsed)), INFINITY) -
                          std::fmax(std::fabs(value), std::fabs(parsed));
  FUZZ_CHECK(error <= halfUnit * (1 + 1e-12L) + ulp);

  // appendFixed appends and leaves what was there alone.
  std::string appended = "figure:";
  nmguard::appendFixed(appended, value, decimals, width);
  FUZZ_CHECK(appended == "figure:" + result);
  return 0;
}
