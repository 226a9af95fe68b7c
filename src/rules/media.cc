/*
 * Maps each medium to its command-line name and capacity through one constant table, and rounds
 * file sizes up to whole sectors.
 */
#include "rules/media.h"

#include <cstddef>

#include "rules/case_folding.h"

namespace nmguard {
namespace {

struct MediumRow {
  Medium medium;
  std::string_view name;
  std::uint64_t sectors;
};

// Rows must stand in the order of Medium's enumerators, since mediumName and mediumSectors use the
// enumerator's value as the index.
constexpr MediumRow kMedia[] = {
    {Medium::Cd74, "cd74", 333000},   {Medium::Cd80, "cd80", 360000},
    {Medium::Dvd5, "dvd5", 2295104},  {Medium::Dvd9, "dvd9", 4173824},
    {Medium::Bd25, "bd25", 12219392}, {Medium::Bd50, "bd50", 24438784},
};

}  // namespace

std::string_view mediumName(Medium medium) {
  return kMedia[static_cast<std::size_t>(medium)].name;
}

std::optional<Medium> parseMediumName(std::string_view name) {
  for (const MediumRow& row : kMedia) {
    if (sameIgnoringAsciiCase(row.name, name)) return row.medium;
  }
  return std::nullopt;
}

std::uint64_t mediumSectors(Medium medium) {
  return kMedia[static_cast<std::size_t>(medium)].sectors;
}

std::uint64_t fileSectors(std::uint64_t size) {
  // Dividing first cannot overflow, as size + 2047 could; 0 gives 0, 2048 gives 1 and 2049 gives
  // 2.
  return size / kSectorSize + (size % kSectorSize != 0 ? 1 : 0);
}

}  // namespace nmguard
