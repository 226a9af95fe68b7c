// What a UTF-16 console (Windows) is given for one of the program's texts.
// No system calls, so that it is tested on every system.
#ifndef NMGUARD_TEXTS_CONSOLE_TEXT_H_
#define NMGUARD_TEXTS_CONSOLE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "texts/format.h"

namespace nmguard {

// Returns the text `format` of the tables (UTF-8, '\n' line ends), filled
// with the `count` arguments at `args`, as UTF-16 with CR LF line ends. %s
// arguments (names and paths, UTF-8) are converted character by character;
// each control character in them (U+0000 to U+001F, U+007F to U+009F)
// becomes '?', and each byte that is not valid UTF-8 becomes U+FFFD.
std::u16string consoleText(std::string_view format, const TextArg* args, std::size_t count);

// Returns the UTF-8 text `utf8` ('\n' line ends) as UTF-16 with CR LF line
// ends; each byte that is not valid UTF-8 becomes U+FFFD. Other control
// characters are passed on as they are.
std::u16string consoleLines(std::string_view utf8);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_CONSOLE_TEXT_H_
