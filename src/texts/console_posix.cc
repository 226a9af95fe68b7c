// POSIX: a terminal is written like a file, byte for byte.
#include "texts/console.h"

namespace nmguard {

bool writeToConsole(std::FILE* /*stream*/, std::string_view /*format*/, const TextArg* /*args*/,
                    std::size_t /*count*/) {
  return false;
}

ConsoleWrite writeUtf8ToConsole(std::FILE* /*stream*/, std::string_view /*utf8*/) {
  return ConsoleWrite::NotAConsole;
}

}  // namespace nmguard
