/*
 * Packs findings into a byte string and unpacks them again. Each record is a head byte of bit
 * fields, the entry index, and then the numbers its kind calls for, written as variable-length
 * integers. No record stores its length: the kind in the head byte tells the reader how many
 * numbers follow, so encodeFinding and readFinding must write and read the same values in the same
 * order. Reading can start at any record boundary, since no record depends on an earlier one.
 */
#include "check/engine/findings.h"

namespace nmguard {
namespace {

// The first byte: kind in bits 0-2, part in 3-4, unit in 5-6, the
// invalid-byte flag in 7. Every value of each enum is listed here, so a new
// one is checked against the bits it has (and encodeFinding's switch, which
// has no default, makes the compiler ask how it is stored).
constexpr unsigned kKindBits = 3;
constexpr unsigned kPartBits = 2;
constexpr unsigned kUnitBits = 2;
constexpr unsigned kPartShift = kKindBits;
constexpr unsigned kUnitShift = kPartShift + kPartBits;
// Works out as 1 << (3 + 2 + 2) = 0x80, the top bit. The eight kinds fill all eight values of
// three bits, so a ninth needs a wider kind field, which would push this flag out of the byte and
// fail the last assertion below.
constexpr unsigned kInvalidByteFlag = 1U << (kUnitShift + kUnitBits);
constexpr FindingKind kKinds[] = {FindingKind::TooLong,      FindingKind::CharacterNotAllowed,
                                  FindingKind::TooDeep,      FindingKind::PathTooLong,
                                  FindingKind::FileTooLarge, FindingKind::Clash,
                                  FindingKind::SymbolicLink, FindingKind::WindowsName};
constexpr NamePart kParts[] = {NamePart::Whole, NamePart::Base, NamePart::Extension};
constexpr LengthUnit kUnits[] = {LengthUnit::Characters, LengthUnit::Utf16Units, LengthUnit::Bytes,
                                 LengthUnit::Levels};

template <typename Enum, std::size_t N>
constexpr bool fitBits(const Enum (&values)[N], unsigned bits) {
  // A loop, not std::all_of, which is constexpr only from C++20.
  bool fit = true;
  for (const Enum v : values)
    fit = fit && static_cast<unsigned>(v) < (1U << bits);
  return fit;
}
static_assert(fitBits(kKinds, kKindBits), "a finding kind does not fit its bits");
static_assert(fitBits(kParts, kPartBits), "a name part does not fit its bits");
static_assert(fitBits(kUnits, kUnitBits), "a length unit does not fit its bits");
static_assert(kInvalidByteFlag == 0x80, "the first byte's fields overflow it");

// Writes the low seven bits first, with the top bit set on each byte but the last. 300 becomes
// 0xAC 0x02: 300 & 0x7F is 0x2C, marked with 0x80, and 300 >> 7 is 2. Zero still takes one byte.
void appendVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Leaves `offset` just past the number. Only a byte below 0x80 ends the loop, so `offset` must be
// at the start of a complete number from appendVarint.
std::uint64_t readVarint(std::string_view in, std::size_t& offset) {
  std::uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    // Where char is signed, a byte of 0x80 or more would otherwise turn negative and spoil the
    // comparison below.
    const auto b = static_cast<unsigned char>(in[offset++]);
    // Widened before the shift, because from the fifth group on the bits land beyond a 32-bit
    // unsigned; a full 64-bit value takes ten groups, the last shifted by 63.
    v |= std::uint64_t{b & 0x7FU} << shift;
    if (b < 0x80) return v;
  }
}

constexpr unsigned mask(unsigned bits) {
  return (1U << bits) - 1;
}

}  // namespace

void encodeFinding(std::string& out, std::size_t entry, const Finding& f) {
  // The flag is stored for CharacterNotAllowed alone, so an `invalidByte` set on another kind
  // reads back as false.
  const unsigned head =
      static_cast<unsigned>(f.kind) | static_cast<unsigned>(f.part) << kPartShift |
      static_cast<unsigned>(f.unit) << kUnitShift |
      (f.kind == FindingKind::CharacterNotAllowed && f.invalidByte ? kInvalidByteFlag : 0U);
  out.push_back(static_cast<char>(head));
  appendVarint(out, entry);
  // Only the values a kind has: a million clashes are a million bytes less
  // for each value left out.
  switch (f.kind) {
    case FindingKind::CharacterNotAllowed:
      appendVarint(out, f.character);
      appendVarint(out, f.offset);
      appendVarint(out, f.count);
      break;
    case FindingKind::Clash:
      appendVarint(out, f.other);
      break;
    case FindingKind::SymbolicLink:
      break;
    case FindingKind::WindowsName:
      appendVarint(out, static_cast<std::uint64_t>(f.trouble));
      appendVarint(out, f.character);
      break;
    case FindingKind::TooLong:
    case FindingKind::TooDeep:
    case FindingKind::PathTooLong:
    case FindingKind::FileTooLarge:
      appendVarint(out, f.length);
      appendVarint(out, f.limit);
      break;
  }
}

std::size_t readFinding(std::string_view findings, std::size_t offset, StoredFinding& out) {
  const auto head = static_cast<unsigned char>(findings[offset++]);
  out.kind = static_cast<FindingKind>(head & mask(kKindBits));
  out.part = static_cast<NamePart>(head >> kPartShift & mask(kPartBits));
  out.unit = static_cast<LengthUnit>(head >> kUnitShift & mask(kUnitBits));
  out.invalidByte = (head & kInvalidByteFlag) != 0;
  out.entry = readVarint(findings, offset);
  // FindingStream reuses one StoredFinding, so values the new kind lacks are cleared rather than
  // left from the finding before.
  out.length = 0;
  out.limit = 0;
  out.aux = 0;
  switch (out.kind) {
    case FindingKind::CharacterNotAllowed:
      // Same order as written: character, byte offset, count.
      out.length = readVarint(findings, offset);
      out.limit = readVarint(findings, offset);
      out.aux = readVarint(findings, offset);
      break;
    case FindingKind::Clash:
      out.aux = readVarint(findings, offset);
      break;
    case FindingKind::SymbolicLink:
      break;
    case FindingKind::WindowsName:
      // The trouble was written before the character, so `aux` is filled first here.
      out.aux = readVarint(findings, offset);
      out.length = readVarint(findings, offset);
      break;
    case FindingKind::TooLong:
    case FindingKind::TooDeep:
    case FindingKind::PathTooLong:
    case FindingKind::FileTooLarge:
      out.length = readVarint(findings, offset);
      out.limit = readVarint(findings, offset);
      break;
  }
  return offset;
}

}  // namespace nmguard
