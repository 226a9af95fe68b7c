// Text fitted to a terminal's width: a line wider than the terminal is
// broken into lines that are not, the rest indented, so that nothing is cut
// off and no line runs into the next one's place. Pure.
#ifndef NMGUARD_TEXTS_LINE_WRAP_H_
#define NMGUARD_TEXTS_LINE_WRAP_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace nmguard {

// The columns a line broken by appendWrapped goes on after.
inline constexpr std::size_t kWrapIndent = 6;

// Returns the columns that `text` (UTF-8) takes on a terminal: a
// combining mark none, an East Asian wide character or emoji two, any
// other character or byte that is not UTF-8 one.
std::size_t displayColumns(std::string_view text);

// Appends `text` (lines of UTF-8, each ended by '\n' except perhaps the
// last) to `out`, each line wider than `columns` broken: at its last space
// that leaves the piece at least half as wide, else at the column, and
// every piece after the first indented by kWrapIndent spaces. A character
// is never split. `columns` of kWrapIndent * 2 or fewer, or 0, leave the
// text as it is.
void appendWrapped(std::string& out, std::string_view text, std::size_t columns);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_LINE_WRAP_H_
