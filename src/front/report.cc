#include "front/report.h"

#include <cstdio>

#include "texts/output.h"

namespace nmguard {

std::int64_t reducedByteCount(std::int64_t byteCount) {
  if (byteCount < (std::int64_t{1} << 24)) return byteCount;
  // As many low bits go as the count has bits beyond 24.
  int droppedBits = 0;
  for (auto v = static_cast<std::uint64_t>(byteCount) >> 24; v != 0; v >>= 1)
    ++droppedBits;
  const std::uint64_t dropped = (std::uint64_t{1} << droppedBits) - 1;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(byteCount) & ~dropped);
}

SizeFigures sizeFigures(std::int64_t byteCount) {
  // Exact in a double: at most 24 significant bits.
  const auto reduced = static_cast<double>(reducedByteCount(byteCount));
  // Divide first, then scale to percent: the other order rounds differently.
  const auto fill = [&](std::int64_t capacity) {
    return reduced / static_cast<double>(capacity) * 100.0;
  };
  return {reduced / 1024.0, reduced / 1048576.0, fill(kCdr18Bytes), fill(kCdr63Bytes),
          fill(kCdr74Bytes)};
}

void writeStatistics(const ScanTotals& totals) {
  const SizeFigures figures = sizeFigures(totals.byteCount);
  writeText(stdout, TextId::MsgDirectories, {integerArg(totals.directoryCount)});
  writeText(stdout, TextId::MsgFiles, {integerArg(totals.fileCount)});
  writeText(stdout, TextId::MsgTotalSize,
            {integerArg(totals.byteCount), realArg(figures.kilobytes), realArg(figures.megabytes)});
  writeText(stdout, TextId::MsgFill18, {realArg(figures.fill18)});
  writeText(stdout, TextId::MsgFill63, {realArg(figures.fill63)});
  writeText(stdout, TextId::MsgFill74, {realArg(figures.fill74)});
}

}  // namespace nmguard
