// Fuzzes the reading of the level and recursion arguments against atoi's
// rules, written out here with 64-bit arithmetic, and against the C library's
// atoi itself where that is defined.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "front/command_line.h"
#include "fuzz_check.h"

namespace {

struct Reading {
  std::int64_t value;  // saturated to the 32-bit range
  bool fits;           // the unsaturated value was in the 32-bit range
  std::size_t digits;  // length of the digit run
};

Reading referenceAtoi(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\v' ||
                          s[i] == '\f' || s[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  // Saturating at 2^40 is far past the 32-bit range yet can never overflow.
  constexpr std::int64_t kCeiling = std::int64_t{1} << 40;
  std::int64_t magnitude = 0;
  std::size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    magnitude = magnitude * 10 + (s[i] - '0');
    if (magnitude > kCeiling) magnitude = kCeiling;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  Reading r{value, value >= INT32_MIN && value <= INT32_MAX, digits};
  if (r.value < INT32_MIN) r.value = INT32_MIN;
  if (r.value > INT32_MAX) r.value = INT32_MAX;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view argument(reinterpret_cast<const char*>(data), size);
  // What a program gets as argv: the bytes up to the first NUL.
  const std::string cString(argument);
  const std::string_view argvView(cString.c_str());
  const bool embeddedNul = argvView.size() != argument.size();

  const nmguard::CheckLevel level = nmguard::parseLevel(argument);
  const Reading expected = referenceAtoi(argument);
  FUZZ_CHECK(level == expected.value);
  // A NUL ends the number wherever it stands, as it ends an argv string.
  FUZZ_CHECK(nmguard::parseLevel(argvView) == level);
  // atoi is only defined while the value fits in an int.
  if (!embeddedNul && (expected.digits <= 9 || expected.fits))
    FUZZ_CHECK(std::atoi(cString.c_str()) == level);

  const bool offSpelling = argvView == "\\s" || argvView == "\\S";
  FUZZ_CHECK(nmguard::recursionRequested(cString.c_str()) == !offSpelling);
  FUZZ_CHECK(!nmguard::recursionRequested(nullptr));
  return 0;
}
