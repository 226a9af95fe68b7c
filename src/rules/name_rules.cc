#include "rules/name_rules.h"

#include <cstddef>

#include "rules/codepage850.h"

namespace nmguard {
namespace {

constexpr CharSet makeSet(std::string_view bytes) {
  CharSet set{bytes, {}};
  for (const char c : bytes)
    set.contains[static_cast<unsigned char>(c)] = true;
  return set;
}

}  // namespace

constexpr CharSet kUpperSet = makeSet("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789");
constexpr CharSet kUpperFileSet = makeSet("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789.");
constexpr CharSet kMixedSet =
    makeSet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789");
constexpr CharSet kMixedFileSet =
    makeSet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789.");
// Code page 850 bytes: 0xF8 degree sign, 0x15 (shown as the section sign by the
// console), the umlauts 0x84 0x94 0x81 0x8E 0x99 0x9A and 0xE1 sharp s. The
// underscore is listed twice, as it always was.
constexpr CharSet kWriterSet = makeSet(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789."
    "^\xF8!\x15$%&()=@+~"
    "\x84\x94\x81\x8E\x99\x9A\xE1"
    "-_ ");

namespace {

constexpr NameRule kRules[4][2] = {
    // FileEntry                      DirectoryEntry
    {{&kUpperFileSet, 12, 1}, {&kUpperSet, 8, kNoDotLimit}},
    {{&kMixedFileSet, 12, 1}, {&kMixedSet, 8, kNoDotLimit}},
    {{&kWriterSet, 31, 1}, {&kWriterSet, 31, 1}},
    {{&kWriterSet, 31, kNoDotLimit}, {&kWriterSet, 31, kNoDotLimit}},
};

}  // namespace

const NameRule& nameRule(CheckLevel level, EntryKind kind) {
  return kRules[level - 1][kind == EntryKind::FileEntry ? 0 : 1];
}

bool isValidName(CheckLevel level, EntryKind kind, std::string_view name) {
  if (level < kMinLevel || level > kMaxLevel) return false;
  const NameRule& rule = nameRule(level, kind);
  if (name.size() > static_cast<std::size_t>(rule.maxLength)) return false;
  int dots = 0;
  for (const char c : name) {
    if (!rule.charSet->contains[static_cast<unsigned char>(c)]) return false;
    if (c == '.') ++dots;
  }
  return rule.maxDots == kNoDotLimit || dots <= rule.maxDots;
}

bool isValidFileSystemName(CheckLevel level, EntryKind kind, std::string_view name,
                           std::string& scratch) {
  // Plain ASCII names need no mapping, and they are nearly all of them.
  bool ascii = true;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return isValidName(level, kind, name);
  if (!mapNameToCp850(name, scratch)) return false;
  return isValidName(level, kind, scratch);
}

}  // namespace nmguard
