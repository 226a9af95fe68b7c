// What the platform tells about terminals. One implementation file per
// platform, chosen by CMake (terminal_posix.cc on POSIX systems). Safe to
// call from any thread.
#ifndef NMGUARD_TEXTS_TERMINAL_H_
#define NMGUARD_TEXTS_TERMINAL_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace nmguard {

// Returns true when `stream` is connected to a terminal (a console on
// Windows), false for files, pipes and anything else.
bool isTerminal(std::FILE* stream);

// Returns true when `stream` is a terminal that takes the cursor control of
// a status line (carriage return, erase to the end of the line): on POSIX
// systems a terminal whose type, the environment variable TERM, says it
// does (terminalTypeTakesCursorControl); on Windows any console.
bool terminalTakesCursorControl(std::FILE* stream);

// Returns false for the terminal types `term` (the value of TERM) that take
// no cursor control: unset (null, as under cron and many CI runners), empty,
// or "dumb" (an Emacs shell buffer, say); true for any other. Pure, so that
// every platform's tests can hold it.
inline bool terminalTypeTakesCursorControl(const char* term) {
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

// Returns the name of the character set the user's terminal is taken to
// show, as the platform spells it: on POSIX systems the codeset of the locale
// that the environment selects for LC_CTYPE ("UTF-8", "ANSI_X3.4-1968", ...).
// Returns an empty string when it cannot be told. terminalCharsetOf
// (format.h) reads the answer.
std::string terminalCodeset();

// Returns the width in columns of the terminal that `stream` goes to, or 0
// when it is not a terminal or does not tell.
std::size_t terminalColumns(std::FILE* stream);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_TERMINAL_H_
