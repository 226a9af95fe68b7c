// Which names a reader that ignores case takes for one: simple case
// folding for the scripts names on discs are most often written in. Pure.
#ifndef NMGUARD_RULES_CASE_FOLDING_H_
#define NMGUARD_RULES_CASE_FOLDING_H_

#include <string_view>

namespace nmguard {

// Returns `c` folded: Basic Latin, Latin-1, Latin Extended-A, and the basic
// Greek and Cyrillic letters. Characters elsewhere are compared as they
// are, which may miss a clash but never invents one.
char32_t foldCase(char32_t c);

// Returns true when `a` and `b` differ at most in the case of ASCII letters:
// names a user types (formats, media) in any case.
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace nmguard

#endif  // NMGUARD_RULES_CASE_FOLDING_H_
