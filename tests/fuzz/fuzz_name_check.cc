// Fuzzes the name check with arbitrary names: the code page 850 mapping and
// the rules of all four levels, for files and directories. Every byte is
// allowed, '/' and NUL included: the functions take any string, and a rule
// that only holds for "nice" names is not worth much.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "rules/codepage850.h"
#include "rules/name_rules.h"

namespace {

using nmguard::EntryKind;

constexpr EntryKind kKinds[] = {EntryKind::FileEntry, EntryKind::DirectoryEntry};

// The rules as the README's table states them, byte by byte, so that a wrong
// entry in the library's rule table shows as a disagreement. 0x15 stands for
// the section sign because the console shows it so; 0xF8 is the degree sign,
// 0x84 0x94 0x81 0x8E 0x99 0x9A the umlauts and 0xE1 sharp s.
bool referenceIsValid(int level, EntryKind kind, std::string_view name) {
  if (level < 1 || level > 4) return false;
  const bool file = kind == EntryKind::FileEntry;
  const std::size_t maxLength = level >= 3 ? 31 : (file ? 12 : 8);
  if (name.size() > maxLength) return false;
  constexpr std::string_view kWriterExtras =
      " ^!$%&()=@+~-"
      "\x15\xF8\x84\x94\x81\x8E\x99\x9A\xE1";
  int dots = 0;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    bool allowed = false;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      allowed = true;
    } else if (c >= 'a' && c <= 'z') {
      allowed = level >= 2;
    } else if (c == '.') {
      allowed = level >= 3 || file;
      ++dots;
    } else if (level >= 3) {
      allowed = kWriterExtras.find(ch) != std::string_view::npos;
    }
    if (!allowed) return false;
  }
  return level == 4 || dots <= 1;
}

// One UTF-8 sequence at s[i], decoded the long way: length from the lead
// byte, then the value checked for its range. Returns the length, or 0 when
// s[i] starts no valid sequence.
std::size_t referenceDecode(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t length = 0;
  char32_t value = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    value = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  constexpr char32_t kShortestFrom[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kShortestFrom[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  cp = value;
  return length;
}

// The code page 850 byte of a code point, found through the decoding table
// the other way round, or -1. Code page 850 holds nothing above U+FFFF.
int referenceCp850Byte(char32_t cp) {
  static const std::vector<int> kByteOf = [] {
    std::vector<int> byteOf(0x10000, -1);
    for (int b = 0; b < 256; ++b) {
      const char32_t c = nmguard::cp850ToCodePoint(static_cast<unsigned char>(b));
      if (c < byteOf.size() && byteOf[c] < 0) byteOf[c] = b;
    }
    return byteOf;
  }();
  return cp < kByteOf.size() ? kByteOf[cp] : -1;
}

// The precomposed form of a letter followed by U+0308, or 0. Only letters
// whose composed form code page 850 could hold matter, and Y, which it cannot:
// any other composition would fail the mapping as the lone U+0308 does.
char32_t referenceCompose(char32_t base) {
  constexpr std::string_view kBases = "aeiouyAEIOUY";
  constexpr char32_t kComposed[] = {0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 0xFF,
                                    0xC4, 0xCB, 0xCF, 0xD6, 0xDC, 0x178};
  if (base >= 0x80) return 0;
  const std::size_t k = kBases.find(static_cast<char>(base));
  return k == std::string_view::npos ? 0 : kComposed[k];
}

// The mapping as the header describes it.
bool referenceMap(std::string_view utf8, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    const std::size_t length = referenceDecode(utf8, i, cp);
    if (length == 0) {
      out.push_back(utf8[i++]);
      continue;
    }
    i += length;
    char32_t next = 0;
    if (i < utf8.size() && referenceDecode(utf8, i, next) != 0 && next == 0x0308 &&
        referenceCompose(cp) != 0) {
      cp = referenceCompose(cp);
      i += 2;
    }
    const int byte = referenceCp850Byte(cp);
    if (byte < 0) return false;
    out.push_back(static_cast<char>(byte));
  }
  return true;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Code page 850 holds nothing beyond the Basic Multilingual Plane.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool hasLowerCase(std::string_view s) {
  for (const char c : s) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

std::string toUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The scan reuses one scratch buffer for a whole tree, so each name is
// checked with whatever the previous name left in it.
std::string carriedScratch;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);

  std::string mapped;
  const bool mapOk = nmguard::mapNameToCp850(name, mapped);
  if (mapOk) FUZZ_CHECK(mapped.size() <= name.size());
  if (isAscii(name)) FUZZ_CHECK(mapOk && mapped == name);
  std::string expectedMapped;
  FUZZ_CHECK(mapOk == referenceMap(name, expectedMapped));
  if (mapOk) FUZZ_CHECK(mapped == expectedMapped);

  // Any code page 850 byte string, written as UTF-8, maps back to itself:
  // this holds the decoder and the table's code points to each other.
  std::string asUtf8;
  for (const char c : name)
    appendUtf8(asUtf8, nmguard::cp850ToCodePoint(static_cast<unsigned char>(c)));
  std::string roundTrip;
  FUZZ_CHECK(nmguard::mapNameToCp850(asUtf8, roundTrip));
  FUZZ_CHECK(roundTrip == name);

  bool valid[5][2] = {};
  for (int level = 1; level <= 4; ++level) {
    for (int k = 0; k < 2; ++k) {
      const EntryKind kind = kKinds[k];
      std::string fresh;
      const bool v = nmguard::isValidFileSystemName(level, kind, name, fresh);
      valid[level][k] = v;

      std::string garbage(64, '\xE1');
      garbage += name;
      FUZZ_CHECK(nmguard::isValidFileSystemName(level, kind, name, garbage) == v);
      FUZZ_CHECK(nmguard::isValidFileSystemName(level, kind, name, carriedScratch) == v);

      if (mapOk) {
        FUZZ_CHECK(v == nmguard::isValidName(level, kind, mapped));
        if (mapped.size() > 31) FUZZ_CHECK(!v);
      } else {
        FUZZ_CHECK(!v);
      }
      // The input taken as code page 850 bytes, against the table as written.
      FUZZ_CHECK(nmguard::isValidName(level, kind, name) == referenceIsValid(level, kind, name));
    }
  }

  for (int k = 0; k < 2; ++k) {
    // Each level accepts everything the one below it accepts.
    FUZZ_CHECK(!valid[1][k] || valid[2][k]);
    FUZZ_CHECK(!valid[2][k] || valid[3][k]);
    FUZZ_CHECK(!valid[3][k] || valid[4][k]);
    // Levels 1 and 2 differ in case alone.
    FUZZ_CHECK(valid[1][k] == (valid[2][k] && !hasLowerCase(name)));
    if (valid[2][k]) {
      FUZZ_CHECK(nmguard::isValidName(1, kKinds[k], toUpperAscii(name)));
    }
  }
  // Level 1 and 2 names are plain ASCII: 12 bytes at most for a file, 8 for a
  // directory.
  for (int level = 1; level <= 2; ++level) {
    if (valid[level][0]) FUZZ_CHECK(isAscii(name) && name.size() <= 12);
    if (valid[level][1]) {
      FUZZ_CHECK(isAscii(name) && name.size() <= 8);
      FUZZ_CHECK(valid[level][0]);
    }
  }
  // The long-name levels treat files and directories alike.
  FUZZ_CHECK(valid[3][0] == valid[3][1]);
  FUZZ_CHECK(valid[4][0] == valid[4][1]);

  for (const nmguard::CheckLevel level : {INT32_MIN, -1, 0, 5, INT32_MAX}) {
    for (const EntryKind kind : kKinds) {
      std::string scratch;
      FUZZ_CHECK(!nmguard::isValidFileSystemName(level, kind, name, scratch));
      FUZZ_CHECK(!nmguard::isValidName(level, kind, name));
    }
  }
  return 0;
}
