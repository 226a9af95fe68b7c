// The statistics block of the report: counts, total size and how full the
// tree would make three sizes of CD-R.
#ifndef NMGUARD_FRONT_REPORT_H_
#define NMGUARD_FRONT_REPORT_H_

#include <cstdint>

#include "scan/scan.h"

namespace nmguard {

// Capacities in bytes: minutes * 60 s * 75 sectors * 2048 bytes.
inline constexpr std::int64_t kCdr18Bytes = 165888000;
inline constexpr std::int64_t kCdr63Bytes = 580608000;
inline constexpr std::int64_t kCdr74Bytes = 681984000;

// Returns `byteCount` reduced to its 24 most significant bits, the lower
// bits dropped (single precision, rounded toward zero). Counts below 2^24
// are returned unchanged.
std::int64_t reducedByteCount(std::int64_t byteCount);

// The derived figures of the size and fill-rate lines.
struct SizeFigures {
  double kilobytes;  // reduced count / 1024
  double megabytes;  // reduced count / 1048576
  double fill18;     // percent of a CDR-18, not capped at 100
  double fill63;
  double fill74;
};

// Returns the figures for `byteCount`.
SizeFigures sizeFigures(std::int64_t byteCount);

// Writes the statistics block to standard output: directories, files, total
// size and the three fill rates, from the counting walk's totals.
void writeStatistics(const ScanTotals& totals);

}  // namespace nmguard

#endif  // NMGUARD_FRONT_REPORT_H_
