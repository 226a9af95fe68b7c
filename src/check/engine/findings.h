// The packed form in which a checked directory keeps its findings: one
// stream of bytes per format, an entry's findings after those of the entry
// before it. A tree of millions of failing names stays small, and every
// reader goes through the one decoder here. Pure; a stream is written by
// one thread and read by any number once written.
#ifndef NMGUARD_CHECK_ENGINE_FINDINGS_H_
#define NMGUARD_CHECK_ENGINE_FINDINGS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rules/disc_formats.h"

namespace nmguard {

// One finding as read back from a stream.
struct StoredFinding {
  std::uint64_t length = 0;  // TooLong..FileTooLarge: the entry's value;
                             // CharacterNotAllowed: the character or byte;
                             // WindowsName: the character, if that is the trouble
  std::uint64_t entry = 0;   // index into the directory's entries
  std::uint64_t aux = 0;     // Clash: entry index of the other name;
                             // CharacterNotAllowed: how many in all;
                             // WindowsName: the WindowsTrouble
  std::uint64_t limit = 0;   // CharacterNotAllowed: byte offset in the name
  FindingKind kind = FindingKind::TooLong;
  NamePart part = NamePart::Whole;
  LengthUnit unit = LengthUnit::Bytes;
  bool invalidByte = false;  // CharacterNotAllowed: `length` is a byte, not UTF-8
};

// Appends the finding `f` of the entry at index `entry` to `out`: one byte
// of kind, part, unit and the invalid-byte flag, then the entry and only
// the values the kind has, each in as few 7-bit groups as it needs (most
// findings take three to seven bytes).
void encodeFinding(std::string& out, std::size_t entry, const Finding& f);

// Reads the finding at findings[offset] into `out` and returns the offset of
// the next one.
std::size_t readFinding(std::string_view findings, std::size_t offset, StoredFinding& out);

// A stream read one finding ahead, so that readers that merge several
// streams by entry can see which comes next.
class FindingStream {
 public:
  FindingStream() = default;
  explicit FindingStream(std::string_view encoded) { reset(encoded); }

  void reset(std::string_view encoded) {
    encoded_ = encoded;
    offset_ = 0;
    if (!encoded_.empty()) next_ = readFinding(encoded_, 0, head_);
  }
  bool done() const { return offset_ >= encoded_.size(); }
  // The next finding; only when !done().
  const StoredFinding& head() const { return head_; }
  // Where the next finding starts in the stream (its size when done).
  std::size_t offset() const { return offset_; }
  void advance() {
    offset_ = next_;
    if (offset_ < encoded_.size()) next_ = readFinding(encoded_, offset_, head_);
  }
  // Returns the entry of the next finding, or UINT64_MAX when done.
  std::uint64_t nextEntry() const { return done() ? UINT64_MAX : head_.entry; }

 private:
  std::string_view encoded_;
  std::size_t offset_ = 0;
  std::size_t next_ = 0;
  StoredFinding head_;
};

}  // namespace nmguard

#endif  // NMGUARD_CHECK_ENGINE_FINDINGS_H_
