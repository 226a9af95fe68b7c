// A strict reader of one JSON document (RFC 8259), for tests that check what
// nmguard-check writes with --json. Strict on purpose: whatever a JSON parser
// may refuse is refused (raw control characters or bytes that are not UTF-8
// in strings, lone surrogates, leading zeros, trailing commas, duplicate
// keys, anything after the document), so that a fault in the program's
// output fails the test instead of being read some lenient way. Needs
// nothing from the program's own sources, not even its UTF-8 decoder.
#ifndef NMGUARD_TESTS_FORMATS_JSON_READER_H_
#define NMGUARD_TESTS_FORMATS_JSON_READER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testjson {

struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::string text;                                        // String: decoded; Number: as written
  std::vector<JsonValue> items;                            // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object, in document order

  // Returns the member `key` of an object, or nullptr when there is none
  // (or this is not an object).
  const JsonValue* get(std::string_view key) const;
  // Returns the string, or nothing when this is not a string.
  std::optional<std::string> asString() const;
  // Returns the number when it is an integer (no fraction, no exponent) in
  // range, else nothing.
  std::optional<std::uint64_t> asUnsigned() const;
  std::optional<std::int64_t> asSigned() const;
};

// Reads `text` as exactly one JSON document, with nothing but white space
// around it. On error returns nothing and sets `error` to what is wrong and
// at which byte offset.
std::optional<JsonValue> parseJson(std::string_view text, std::string& error);

// Appends the code point `cp` (at most U+10FFFF) in UTF-8.
void appendUtf8(std::string& out, std::uint32_t cp);

}  // namespace testjson

#endif  // NMGUARD_TESTS_FORMATS_JSON_READER_H_
