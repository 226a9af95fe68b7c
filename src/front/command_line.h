// Reading the command line: start path, level and recursion switch.
#ifndef NMGUARD_FRONT_COMMAND_LINE_H_
#define NMGUARD_FRONT_COMMAND_LINE_H_

#include <string>
#include <string_view>

#include "rules/name_rules.h"

namespace nmguard {

// Returns the level read from `argument` as atoi reads a number: leading
// white space skipped, an optional '-' or '+', then decimal digits up to the
// first other byte; 0 without digits. A number that does not fit in 32 bits
// reads as the nearest 32-bit value.
CheckLevel parseLevel(std::string_view argument);

// Returns true when the optional third argument turns recursion on: any
// third argument does but backslash + 's' or 'S'. `third` is null when there
// is no third argument.
bool recursionRequested(const char* third);

// Returns true when a directory, or a link to one, exists at the start path.
bool startDirectoryExists(const std::string& startPath);

}  // namespace nmguard

#endif  // NMGUARD_FRONT_COMMAND_LINE_H_
