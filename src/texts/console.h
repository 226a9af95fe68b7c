// Writing to a console that takes text rather than bytes. One file per
// platform, chosen by CMake: console_windows.cc, where a console takes
// UTF-16 whatever its code page, and console_posix.cc, where a terminal
// takes bytes like a file.
#ifndef NMGUARD_TEXTS_CONSOLE_H_
#define NMGUARD_TEXTS_CONSOLE_H_

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "texts/format.h"

namespace nmguard {

// When `stream` is such a console, writes the text `format` of the tables
// filled with the `count` arguments at `args` as the console shows it (see
// consoleText) and returns true. Otherwise writes nothing and returns false,
// and the caller writes the text's bytes to the stream; on POSIX that is
// always so.
bool writeToConsole(std::FILE* stream, std::string_view format, const TextArg* args,
                    std::size_t count);

enum class ConsoleWrite {
  NotAConsole,  // nothing written: the caller writes the bytes to the stream
  Written,
  Failed,  // the console did not take all of it
};

// When `stream` is such a console, writes `utf8` (UTF-8 text with '\n' line
// ends and no other control characters) as consoleLines gives it and returns
// whether the console took all of it. Otherwise writes nothing and returns
// NotAConsole; on POSIX that is always so.
ConsoleWrite writeUtf8ToConsole(std::FILE* stream, std::string_view utf8);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_CONSOLE_H_
