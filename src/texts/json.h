// The few pieces of JSON output nmguard-check needs: strings from names that
// may not be UTF-8, and numbers. Output is appended to a std::string.
#ifndef NMGUARD_TEXTS_JSON_H_
#define NMGUARD_TEXTS_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace nmguard {

// Appends `text` as a JSON string, quotes included, and returns true when
// `text` is valid UTF-8. Quote, backslash and the control characters
// U+0000-U+001F and U+007F are escaped (\" \\ \b \f \n \r \t, else \u00XX);
// every byte that is not part of valid UTF-8 is written as U+FFFD, so the
// output is always valid UTF-8 and valid JSON.
bool appendJsonString(std::string& out, std::string_view text);

// Appends the bytes of `text` as a JSON string of lower-case hexadecimal
// digits, two per byte: the lossless form of a name that is not UTF-8.
void appendJsonHex(std::string& out, std::string_view text);

// Appends `value` in decimal.
void appendJsonNumber(std::string& out, std::uint64_t value);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_JSON_H_
