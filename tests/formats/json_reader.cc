/*
 * Parses JSON text by recursive descent into a tree of values that own their strings. One cursor
 * moves forward through the text: value() looks at the next byte and hands over to the method for
 * that kind of value, and arrays and objects call value() again for what they hold. The first
 * error recorded stops the parse and is reported with the cursor's position. Numbers are only
 * checked for their form here and kept as written; they are converted when a test asks for an
 * integer.
 */
#include "json_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace testjson {

// Written here rather than taken from the program, so that what the tests
// read does not rest on the code they test.
void appendUtf8(std::string& out, std::uint32_t cp) {
  // U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates are not refused here;
  // escape() does that before it calls.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// Deep enough for any document the program writes (four levels), shallow
// enough that a runaway nesting cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// Good for one document, since neither the cursor nor the error is ever reset. Each parsing method
// starts with the cursor on the first byte of its construct and leaves it just past the end on
// success.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Success is judged by `error_`, not by the result of value(), because text after the document
  // is an error found once value() has succeeded. For "[01]" the message ends in "at byte 2",
  // where the digit after the zero stands.
  std::optional<JsonValue> document(std::string& error) {
    JsonValue v;
    skipSpace();
    if (value(v, 0)) {
      skipSpace();
      if (i_ != s_.size()) fail("text after the document");
    }
    if (!error_.empty()) {
      error = error_ + " at byte " + std::to_string(i_);
      return std::nullopt;
    }
    return v;
  }

 private:
  // Keeps the first message, the one nearest the cause, and returns false so that callers can
  // report and leave in one statement.
  bool fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  bool atEnd() const { return i_ >= s_.size(); }
  // Has no bounds check, so atEnd() must be ruled out first. The cast keeps bytes from 0x80 up
  // from comparing as negative numbers.
  unsigned char peek() const { return static_cast<unsigned char>(s_[i_]); }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      ++i_;
  }

  // Compares just the length of the word: "truex" passes here, and the caller then refuses the x
  // that is left.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return fail("not a JSON value");
    i_ += word.size();
    return true;
  }

  bool value(JsonValue& v, int depth) {
    if (atEnd()) return fail("document ends where a value should be");
    // The outermost value has depth 0 and each array or object adds one, so a value inside 64
    // brackets is still read and one inside 65 is not.
    if (depth > kMaxDepth) return fail("nested too deeply");
    switch (peek()) {
      case '{':
        return object(v, depth);
      case '[':
        return array(v, depth);
      case '"':
        v.type = JsonValue::Type::String;
        return string(v.text);
      case 't':
        v.type = JsonValue::Type::Bool;
        v.boolean = true;
        return literal("true");
      case 'f':
        v.type = JsonValue::Type::Bool;
        // `boolean` is left at its default of false, which holds because callers pass a newly made
        // JsonValue.
        return literal("false");
      case 'n':
        v.type = JsonValue::Type::Null;
        return literal("null");
      default:
        v.type = JsonValue::Type::Number;
        // Whatever starts no other value ends up here, so "NaN", "+1" and a stray "]" are refused
        // as not a JSON value.
        return number(v.text);
    }
  }

  // Records no error itself when there is no digit; the caller must call fail() with its own
  // message.
  bool digits() {
    const std::size_t start = i_;
    while (!atEnd() && peek() >= '0' && peek() <= '9')
      ++i_;
    return i_ > start;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool number(std::string& out) {
    const std::size_t start = i_;
    if (!atEnd() && peek() == '-') ++i_;
    if (atEnd() || peek() < '0' || peek() > '9') return fail("not a JSON value");
    if (peek() == '0') {
      ++i_;
      if (!atEnd() && peek() >= '0' && peek() <= '9') return fail("number with a leading zero");
    } else {
      digits();
    }
    if (!atEnd() && peek() == '.') {
      ++i_;
      if (!digits()) return fail("no digit after the decimal point");
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++i_;
      if (!digits()) return fail("no digit in the exponent");
    }
    // Keeping the text leaves every digit of a large number intact, where a double would round it.
    out.assign(s_.substr(start, i_ - start));
    return true;
  }

  bool hex4(std::uint32_t& out) {
    // The cursor never passes the end of the text, so this subtraction cannot wrap.
    if (s_.size() - i_ < 4) return fail("\\u escape cut short");
    out = 0;
    for (int n = 0; n < 4; ++n, ++i_) {
      const unsigned char c = peek();
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        out |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        out |= c - 'A' + 10;
      } else {
        return fail("\\u escape with a character that is not a hex digit");
      }
    }
    return true;
  }

  bool escape(std::string& out) {
    if (atEnd()) return fail("string ends inside an escape");
    const char c = static_cast<char>(peek());
    ++i_;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u': {
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        // A low surrogate is valid only as the second half of a pair, which the branch below reads
        // itself.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("low surrogate without a high one");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t low = 0;
          if (s_.substr(i_, 2) != "\\u") return fail("high surrogate without a low one");
          i_ += 2;
          if (!hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail("high surrogate without a low one");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, cp);
        return true;
      }
      default:
        return fail("unknown escape");
    }
  }

  // Copies one valid UTF-8 sequence, refusing overlong forms, surrogates and
  // values past U+10FFFF.
  bool utf8Sequence(std::string& out) {
    const unsigned char c = peek();
    std::size_t n = 0;
    std::uint32_t cp = 0;
    std::uint32_t least = 0;
    // C0 and C1 could only begin overlong forms, and F5 and up only values past U+10FFFF, so they
    // fall through to the error like a stray continuation byte.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1F;
      least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0F;
      least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07;
      least = 0x10000;
    } else {
      return fail("byte that is not UTF-8 in a string");
    }
    if (s_.size() - i_ < n) return fail("UTF-8 sequence cut short");
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s_[i_ + k]);
      if ((b & 0xC0) != 0x80) return fail("byte that is not UTF-8 in a string");
      cp = (cp << 6) | (b & 0x3F);
    }
    // Catches what the first byte alone does not show: E0 80 AF decodes to 0x2F, below the 0x800
    // that three bytes need, and ED A0 80 to the surrogate 0xD800.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return fail("byte that is not UTF-8 in a string");
    out.append(s_.substr(i_, n));
    i_ += n;
    return true;
  }

  // Used for keys as well as values. `out` receives the decoded text, and is left partly filled on
  // an error.
  bool string(std::string& out) {
    ++i_;  // the opening quote
    out.clear();
    while (true) {
      if (atEnd()) return fail("string not closed");
      const unsigned char c = peek();
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return fail("control character not escaped in a string");
      if (c == '\\') {
        ++i_;
        if (!escape(out)) return false;
      } else if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i_;
      } else if (!utf8Sequence(out)) {
        return false;
      }
    }
  }

  bool array(JsonValue& v, int depth) {
    v.type = JsonValue::Type::Array;
    ++i_;
    skipSpace();
    if (!atEnd() && peek() == ']') {
      ++i_;
      return true;
    }
    while (true) {
      v.items.emplace_back();
      // After a comma the loop always comes back here, so "[1,]" fails when value() meets the
      // bracket.
      if (!value(v.items.back(), depth + 1)) return false;
      skipSpace();
      if (atEnd()) return fail("array not closed");
      if (peek() == ']') {
        ++i_;
        return true;
      }
      if (peek() != ',') return fail("expected , or ] in an array");
      ++i_;
      skipSpace();
    }
  }

  bool object(JsonValue& v, int depth) {
    // Must be set before the first key is read: get() returns nullptr for any other type, and the
    // check for duplicate keys would then find nothing.
    v.type = JsonValue::Type::Object;
    ++i_;
    skipSpace();
    if (!atEnd() && peek() == '}') {
      ++i_;
      return true;
    }
    while (true) {
      if (atEnd() || peek() != '"') return fail("expected a key string in an object");
      std::string key;
      if (!string(key)) return false;
      if (v.get(key) != nullptr) return fail("key given twice in an object");
      skipSpace();
      if (atEnd() || peek() != ':') return fail("expected : after a key");
      ++i_;
      skipSpace();
      v.members.emplace_back(std::move(key), JsonValue());
      if (!value(v.members.back().second, depth + 1)) return false;
      skipSpace();
      if (atEnd()) return fail("object not closed");
      if (peek() == '}') {
        ++i_;
        return true;
      }
      if (peek() != ',') return fail("expected , or } in an object");
      ++i_;
      skipSpace();
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string error_;
};

// Goes by the way the number is written: 1e3 is no integer here, though its value is whole.
bool isInteger(const std::string& number) {
  return number.find_first_of(".eE") == std::string::npos;
}

}  // namespace

// The pointer leads into this object's own members, so it must not outlive the object or a change
// to them.
const JsonValue* JsonValue::get(std::string_view key) const {
  if (type != Type::Object) return nullptr;
  const auto it =
      std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
  return it == members.end() ? nullptr : &it->second;
}

std::optional<std::string> JsonValue::asString() const {
  if (type != Type::String) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> JsonValue::asUnsigned() const {
  // The minus sign is refused by hand because strtoull takes it and wraps: "-2" would give
  // 18446744073709551614.
  if (type != Type::Number || !isInteger(text) || text[0] == '-') return std::nullopt;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like an error.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

std::optional<std::int64_t> JsonValue::asSigned() const {
  if (type != Type::Number || !isInteger(text)) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::optional<JsonValue> parseJson(std::string_view text, std::string& error) {
  return Parser(text).document(error);
}

}  // namespace testjson
