#include "front/run.h"

#include <cstdio>
#include <string>

#include "front/command_line.h"
#include "front/report.h"
#include "scan/scan.h"
#include "scan/start_path.h"
#include "texts/output.h"

namespace nmguard {
namespace {

TextId levelName(CheckLevel level) {
  switch (level) {
    case 1:
      return TextId::MsgLevelName1;
    case 2:
      return TextId::MsgLevelName2;
    case 3:
      return TextId::MsgLevelName3;
    default:
      return TextId::MsgLevelName4;
  }
}

int runSequence(int argc, const char* const* argv) {
  if (argc != 3 && argc != 4) {
    writeUsage(stderr);
    return kExitUsage;
  }
  const std::string startPath = normalizeStartPath(argv[1]);
  // An empty argument is most likely an unset shell variable: walking the
  // whole system from the root instead would be a nasty surprise.
  if (argv[1][0] == '\0' || !startDirectoryExists(startPath)) {
    writeText(stderr, TextId::MsgErrStartDir, {bytesArg(startPath)});
    return kExitNoStartDir;
  }
  const CheckLevel level = parseLevel(argv[2]);
  if (level < kMinLevel || level > kMaxLevel) {
    writeText(stderr, TextId::MsgErrLevel, {integerArg(level)});
    return kExitUsage;
  }
  const bool recurse = recursionRequested(argc == 4 ? argv[3] : nullptr);
  // With both streams in one file, a report cut by a full buffer would let
  // the list of names in between its lines.
  bufferWholeReport(startPath);

  writeText(stdout, TextId::MsgLevelHeader, {integerArg(level)});
  writeText(stdout, levelName(level));
  writeText(stdout, TextId::MsgStartDir, {bytesArg(startPath)});

  ScanTotals totals{1, 0, 0, 0, 0};
  ScanGaps gaps;
  scanTree(totals, startPath, recurse, ScanPass::CountPass, level, gaps);
  writeStatistics(totals);

  // The bad counts are still 0: the counting walk checks no names.
  totals.directoryCount = 1;
  totals.fileCount = 0;
  totals.byteCount = 0;
  scanTree(totals, startPath, recurse, ScanPass::CheckPass, level, gaps);
  writeText(stdout, TextId::MsgInvalidDirs, {integerArg(totals.badDirectoryCount)});
  writeText(stdout, TextId::MsgInvalidFiles, {integerArg(totals.badFileCount)});
  return gaps.incomplete ? kExitIncomplete : kExitComplete;
}

}  // namespace

int runNmGuard(int argc, const char* const* argv) {
  const int status = runSequence(argc, argv);
  // The C library would flush at exit too, but could not say that it
  // failed: a report lost on a full disk must not end with status 0.
  if (!finishOutput()) return kExitIncomplete;
  return status;
}

}  // namespace nmguard
