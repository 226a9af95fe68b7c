// Writing the program's texts to its streams, in the edition and encoding of
// this build. Write errors are not looked at: the program has nowhere else to
// report them.
#ifndef NMGUARD_TEXTS_OUTPUT_H_
#define NMGUARD_TEXTS_OUTPUT_H_

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "texts/format.h"
#include "texts/texts.h"

namespace nmguard {

// Returns the text `id` of this build's edition, formatted with `args` and
// encoded as this build writes it.
std::string renderText(TextId id, std::initializer_list<TextArg> args = {});

// Writes the text `id`, formatted with `args`, to `stream` in one write.
void writeText(std::FILE* stream, TextId id, std::initializer_list<TextArg> args = {});

// Writes the usage text to `stream`, each line by a write of its own.
void writeUsage(std::FILE* stream);

// Writes the line for an invalid name to standard error in one write:
// `directory`, the separator and `name`, each exactly as given.
void writeInvalidEntry(std::string_view directory, std::string_view name);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_OUTPUT_H_
