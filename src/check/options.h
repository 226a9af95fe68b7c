// The command line of nmguard-check: GNU-style long options and directory
// operands, read by hand so that every platform reads it the same way.
#ifndef NMGUARD_CHECK_OPTIONS_H_
#define NMGUARD_CHECK_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/disc_formats.h"
#include "rules/media.h"
#include "rules/writers.h"

namespace nmguard {

struct CheckOptions {
  std::vector<DiscFormat> formats;  // in table order, each once
  std::vector<Medium> media;        // in table order, each once
  std::optional<Writer> writer;     // none: writerForFormats(formats)
  bool json = false;
  bool recurse = true;
  bool skipHidden = false;                // leave out what NmGuard leaves out
  bool followLinks = false;               // record what a link leads to, as -f does
  bool listAll = false;                   // every finding on a line of its own, none grouped
  bool strict = false;                    // `mapped` and `reader` findings give status 1 too
  bool fix = false;                       // print a rename plan instead of the report
  bool apply = false;                     // and carry it out
  std::string journal;                    // where --apply writes its journal; empty: the default
  std::string undo;                       // the journal of renames to undo; empty: none
  std::vector<std::string> excludes;      // patterns, in order
  std::vector<std::string> excludeFiles;  // files of patterns, one a line, in order
  std::vector<std::string> directories;   // as given, in order
};

enum class CheckAction {
  Run,         // check the directories
  Help,        // write the help text
  Version,     // write the version
  UsageError,  // write `error` and a hint to standard error
};

struct ParsedCommandLine {
  CheckAction action = CheckAction::Run;
  CheckOptions options;
  std::string error;  // UsageError: what is wrong, one line without its end
};

// Returns what the arguments (argv[1] on, without the program name) ask for.
// Options are --format LIST, --media LIST (also as --name=LIST; LIST is
// comma-separated, repeated options add to each other), --writer NAME (the
// last one given counts), --exclude GLOB and
// --exclude-from FILE (each repeatable), --skip-hidden, --follow-links, --json,
// --no-recurse, --all, --strict, --fix, --apply, --journal FILE, --undo
// JOURNAL (which takes no directory), --help (also -h) and --version; a
// unique prefix of an option's name stands for it. "--" ends the options;
// every other argument is a directory, wherever it stands. --help and
// --version win over everything after them but a usage error before them.
// Without --format every format is selected (with --fix: joliet, rockridge
// and udf), without --media the media cd74 cd80 dvd5 dvd9 bd25 bd50; udf
// left out of the default for a writer that writes no UDF, and a usage
// error when --format names it.
ParsedCommandLine parseCheckCommandLine(const std::vector<std::string_view>& args);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_OPTIONS_H_
