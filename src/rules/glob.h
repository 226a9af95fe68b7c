// Shell wildcard patterns, as a disc writer's exclusion option reads them:
// `*` stands for any run of characters, '/' included, `?` for one character,
// `[...]` for one character of a set (ranges such as `a-z`, `!` or `^` first
// to negate, `]` first to include it), and a backslash makes the next
// character stand for itself. Characters are UTF-8; a byte that is not
// valid UTF-8 counts as one character. Pure functions.
#ifndef NMGUARD_RULES_GLOB_H_
#define NMGUARD_RULES_GLOB_H_

#include <string_view>

namespace nmguard {

// How a pattern reads a slash in the text.
enum class GlobSlash {
  Ordinary,  // a character as any other, which `*`, `?` and a set match
  Separator  // matched by a slash in the pattern alone, as a path is matched
};

// Returns true when `pattern` matches the whole of `text`. A pattern with an
// unterminated `[` takes the `[` as itself, as the shell does.
bool globMatches(std::string_view pattern, std::string_view text,
                 GlobSlash slash = GlobSlash::Ordinary);

}  // namespace nmguard

#endif  // NMGUARD_RULES_GLOB_H_
