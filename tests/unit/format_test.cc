/*
 * Checks how numbers and texts are turned into report output, from the rounding of a single value
 * up to the figures shown for a byte count. formatFixed is tested first, against tables and
 * against a rounding done by hand on digits, because the later size figures are compared through
 * it. appendFormatted is checked for converting the format's own text to the chosen encoding while
 * leaving arguments alone. The last tests follow a byte count: it is cut to 24 significant bits,
 * and the kilobytes, megabytes and fill figures show the effect of that cut.
 */
#include "texts/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "front/report.h"

namespace nmguard {
namespace {

// Each value is exactly representable in binary and lies exactly halfway between two results.
// Rounding half to even would give 0.062 for 0.0625 and 2 for 2.5, so these cases fail if that
// rule slips in. 4503599627370495.5 is 2^52 - 0.5, the largest double that still has a half.
TEST(FormatFixed, ExactTiesRoundAwayFromZero) {
  const struct {
    double value;
    int decimals;
    int width;
    const char* text;
  } cases[] = {
      {0.0625, 3, 0, "0.063"},
      {976.5625, 3, 0, "976.563"},
      {0.1875, 3, 0, "0.188"},
      {0.5, 0, 0, "1"},
      {2.5, 0, 0, "3"},
      {0.125, 2, 0, "0.13"},
      {0.375, 2, 6, "  0.38"},
      {-0.0625, 3, 0, "-0.063"},
      {8388607.5, 0, 0, "8388608"},
      {4503599627370495.5, 0, 0, "4503599627370496"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFixed(c.value, c.decimals, c.width), c.text)
        << "value " << c.value << " with " << c.decimals << " decimals";
  }
}

// What counts is the stored double, not the literal: 1.005 is held slightly below its decimal and
// gives 1.00, while 99.995000000000005 is above the tie and gives 100.00. 9007199254740993 is 2^53
// + 1, which no double holds, so it is already ...992 before formatting. The width is applied
// after rounding: 9.999 becomes 10.00 and then gets one space.
TEST(FormatFixed, OtherValuesRoundToTheNearest) {
  const struct {
    double value;
    int decimals;
    int width;
    const char* text;
  } cases[] = {
      {0.0, 3, 0, "0.000"},
      {0.0, 2, 6, "  0.00"},
      {0.0624999, 3, 0, "0.062"},
      {0.0625001, 3, 0, "0.063"},
      // 0.1 is a little above its decimal; 0.15 a little below: no tie.
      {0.15, 1, 0, "0.1"},
      {0.35, 1, 0, "0.3"},
      {1.005, 2, 0, "1.00"},
      {2097151.875, 3, 0, "2097151.875"},
      {1294.5399, 2, 6, "1294.54"},
      {100.0, 2, 6, "100.00"},
      {9.999, 2, 6, " 10.00"},
      {99.995000000000005, 2, 6, "100.00"},
      {1e-300, 3, 0, "0.000"},
      {123456.0, 0, 0, "123456"},
      {9007199254740993.0, 3, 0, "9007199254740992.000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFixed(c.value, c.decimals, c.width), c.text)
        << "value " << c.value << " with " << c.decimals << " decimals";
  }
}

TEST(FormatFixed, AgreesWithExactDecimalRoundingOnDyadicGrid) {
  // Every k/1024 has an exact 10-digit expansion: print it in full and round
  // by hand, away from zero on a tie, for a whole range of values.
  for (int k = 0; k < 200000; k += 7) {
    // Dividing by a power of two loses nothing here, so v is exactly k/1024.
    const double v = k / 1024.0;
    char full[64];
    std::snprintf(full, sizeof full, "%.10f", v);  // exact: 10 binary places
    std::string s(full);
    const std::size_t dot = s.find('.');
    // Keeps the integer part, the point and three decimals; s[dot + 4] is then the fourth decimal.
    // That digit alone decides, since 5 or more means at least half. For k = 448 the text is
    // 0.4375000000, so 0.437 goes up to 0.438.
    std::string kept = s.substr(0, dot + 4);
    const bool up = s[dot + 4] >= '5';
    if (up) {
      int i = static_cast<int>(kept.size()) - 1;
      for (; i >= 0; --i) {
        // The carry has to pass over the point to reach the integer digits.
        if (kept[i] == '.') continue;
        if (kept[i] == '9') {
          // A 9 becomes 0 and the loop goes on with the carry: 0.299 turns into 0.300 in three
          // steps.
          kept[i] = '0';
        } else {
          ++kept[i];
          break;
        }
      }
      // Reached with i below 0 only if all digits were 9, when the number grows by one digit:
      // 9.999 becomes 0.000 and then 10.000.
      if (i < 0) kept.insert(kept.begin(), '1');
    }
    // ASSERT stops at the first difference instead of reporting thousands of values.
    ASSERT_EQ(formatFixed(v, 3), kept) << "k = " << k;
  }
}

// In code page 850 the ö is byte 94 and the ß byte E1, one byte each where UTF-8 has two. The
// expected literal is split after \xE1 because the following e would otherwise be read as another
// hex digit.
TEST(AppendFormatted, ConversionsAndEncodings) {
  const struct {
    const char* label;
    const char* format;
    TextEncoding encoding;
    std::string expected;
  } cases[] = {
      {"umlauts and CR LF", "Gesamtgröße: %d\n", TextEncoding::Cp850Crlf,
       "Gesamtgr\x94\xE1"
       "e: 42\r\n"},
      {"terminal texts unchanged", "Gesamtgröße: %d\n", TextEncoding::Utf8Lf, "Gesamtgröße: 42\n"},
      {"percent sign", "%d%%\n", TextEncoding::Cp850Crlf, "42%\r\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendFormatted(out, c.format, c.encoding, {integerArg(42)});
    EXPECT_EQ(out, c.expected) << c.label;
  }
}

TEST(AppendFormatted, ArgumentsAreCopiedUnchanged) {
  // A name holding a line feed, a conversion or a code page byte must come
  // out as it went in, in either encoding.
  const std::string name = "a\nb%s%n\xFF\xC3\xA4";
  // The final line feed belongs to the format and becomes CR LF in the code page encoding, while
  // the one inside the name stays a bare LF.
  for (const TextEncoding encoding : {TextEncoding::Cp850Crlf, TextEncoding::Utf8Lf}) {
    std::string out;
    appendFormatted(out, "%s/%s\n", encoding, {bytesArg("dir"), bytesArg(name)});
    EXPECT_EQ(out, "dir/" + name + (encoding == TextEncoding::Cp850Crlf ? "\r\n" : "\n"));
  }
}

// %d must take 64-bit values: 5368709120 is 5 * 2^30. The 6 in %6.2f is a minimum, so 0.60 is
// padded with two spaces and 3236.35, seven characters long, is not cut.
TEST(AppendFormatted, NumbersOfEveryConversion) {
  std::string out;
  appendFormatted(out, "%d|%d|%d|%.3f|%6.2f|%6.2f", TextEncoding::Utf8Lf,
                  {
                      integerArg(-2147483647 - 1),
                      integerArg(5368709120),
                      integerArg(0),
                      realArg(0.0625),
                      realArg(0.6028163580246914),
                      realArg(3236.3468),
                  });
  EXPECT_EQ(out, "-2147483648|5368709120|0|0.063|  0.60|3236.35");
}

// The low bits are dropped, not rounded. 16777219 needs 25 bits and loses one, giving 16777218,
// where rounding to nearest even would give 16777220. 123456789 needs 27 bits and loses three,
// giving 123456784.
TEST(ReducedByteCount, KeepsThe24MostSignificantBits) {
  const struct {
    std::int64_t count;
    std::int64_t reduced;
  } cases[] = {
      {0, 0},
      {16777215, 16777215},
      {16777216, 16777216},
      {16777217, 16777216},
      {16777219, 16777218},
      {123456789, 123456784},
      {2147483647, 2147483520},
      {4294967297, 4294967296},
      {(std::int64_t{1} << 40) + 12345, std::int64_t{1} << 40},
      {INT64_MAX, INT64_MAX - ((std::int64_t{1} << 39) - 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reducedByteCount(c.count), c.reduced) << "count " << c.count;
  }
}

// The figures come from the reduced count: 16777219 prints 16384.002 because 16777218 / 1024 is
// used, while the full count would print 16384.003. The fill figures are not capped at 100: fill74
// reaches 100.00 at 681984000 bytes and goes on to 787.22.
TEST(SizeFigures, PrintedAsTheReportPrintsThem) {
  const struct {
    std::int64_t count;
    const char* kb;
    const char* mb;
    const char* fill18;
    const char* fill63;
    const char* fill74;
  } cases[] = {
      {0, "0.000", "0.000", "  0.00", "  0.00", "  0.00"},
      {64, "0.063", "0.000", "  0.00", "  0.00", "  0.00"},
      {1000000, "976.563", "0.954", "  0.60", "  0.17", "  0.15"},
      {16777217, "16384.000", "16.000", " 10.11", "  2.89", "  2.46"},
      {16777219, "16384.002", "16.000", " 10.11", "  2.89", "  2.46"},
      {123456789, "120563.266", "117.738", " 74.42", " 21.26", " 18.10"},
      {681984000, "666000.000", "650.391", "411.11", "117.46", "100.00"},
      {2147483647, "2097151.875", "2048.000", "1294.54", "369.87", "314.89"},
      {2147483648, "2097152.000", "2048.000", "1294.54", "369.87", "314.89"},
      {4294967297, "4194304.000", "4096.000", "2589.08", "739.74", "629.78"},
      {8589934591, "8388607.500", "8192.000", "5178.15", "1479.47", "1259.55"},
      {5368709120, "5242880.000", "5120.000", "3236.35", "924.67", "787.22"},
  };
  for (const auto& c : cases) {
    const SizeFigures f = sizeFigures(c.count);
    EXPECT_EQ(formatFixed(f.kilobytes, 3), c.kb) << "count " << c.count;
    EXPECT_EQ(formatFixed(f.megabytes, 3), c.mb) << "count " << c.count;
    EXPECT_EQ(formatFixed(f.fill18, 2, 6), c.fill18) << "count " << c.count;
    EXPECT_EQ(formatFixed(f.fill63, 2, 6), c.fill63) << "count " << c.count;
    EXPECT_EQ(formatFixed(f.fill74, 2, 6), c.fill74) << "count " << c.count;
  }
}

}  // namespace
}  // namespace nmguard
