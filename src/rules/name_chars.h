// A name read into characters once, for every format that looks at it: the
// one reading of a file system's name (UTF-8 bytes, possibly invalid) into
// characters, and the searches every format makes in them. Pure.
#ifndef NMGUARD_RULES_NAME_CHARS_H_
#define NMGUARD_RULES_NAME_CHARS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nmguard {

// One character of a name: a valid UTF-8 sequence, or a single byte that is
// not part of one, which stands for itself.
struct NameChar {
  char32_t value;
  std::size_t offset;
  std::size_t size;
  bool invalidByte;
};

// A name read into characters once, so that several formats can check it
// without reading it again. Refilled by decodeName, keeping its storage.
struct DecodedName {
  std::string_view bytes;  // the name as given; must outlive the decoded form
  std::vector<NameChar> chars;
  bool ascii = false;  // every byte below 0x80: each byte is one character
};

// Reads `name` into `out`.
void decodeName(std::string_view name, DecodedName& out);

// Returns the characters of `s`. Overlong forms, surrogates and values past
// U+10FFFF are not valid UTF-8, so their first byte is taken alone.
std::vector<NameChar> readChars(std::string_view s);

// Returns true when every byte of `s` is below 0x80.
bool isAscii(std::string_view s);

// The characters of a name that is ASCII throughout, read from its bytes:
// each byte is one character. Stands in for the decoded characters where
// most names are ASCII and every character of them is looked at.
class AsciiChars {
 public:
  explicit AsciiChars(std::string_view bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  NameChar operator[](std::size_t i) const {
    return {static_cast<unsigned char>(bytes_[i]), i, 1, false};
  }

 private:
  std::string_view bytes_;
};

// Returns the UTF-16 code units of `c`: two past U+FFFF; a byte that is not
// UTF-8 counts one.
inline std::uint64_t utf16Units(const NameChar& c) {
  return !c.invalidByte && c.value > 0xFFFF ? 2 : 1;
}

// Returns true for a character past U+FFFF, which UCS-2 cannot hold.
inline bool isWideCharacter(const NameChar& c) {
  return !c.invalidByte && c.value > 0xFFFF;
}

// Returns the index of the last dot among chars[0, end), or `end` when there
// is none: where the writers take a name's extension to start.
template <typename Chars>
std::size_t lastDot(const Chars& chars, std::size_t end) {
  for (std::size_t i = end; i > 0; --i) {
    if (!chars[i - 1].invalidByte && chars[i - 1].value == '.') return i - 1;
  }
  return end;
}

// Returns lastDot(chars, chars.size()).
template <typename Chars>
std::size_t lastDot(const Chars& chars) {
  return lastDot(chars, chars.size());
}

// Returns the index of the first character past U+FFFF, or chars.size():
// where genisoimage ends a Joliet and a UDF name.
std::size_t firstWideCharacter(const std::vector<NameChar>& chars);

}  // namespace nmguard

#endif  // NMGUARD_RULES_NAME_CHARS_H_
