// A name or a path written so that a reader can paste it into a shell and get
// back exactly its bytes, in the form GNU ls writes with
// --quoting-style=shell-escape in a UTF-8 locale. Pure function.
//
// The text is bytes, meant as UTF-8 but possibly not valid UTF-8:
// - A text of letters, digits, `% + , - . / : @ ] _`, `{` and `}` (unless one
//   of them is the whole text), `#` and `~` (unless first) and printable
//   non-ASCII characters is written as it is.
// - Anything else is quoted. A text holding a single quote and otherwise
//   only letters, digits, `% + , - . / : @ ] _`, spaces, printable non-ASCII
//   characters and a leading `#` or `~` is put in double quotes ("it's");
//   any other text in single quotes, each single quote in it written as
//   '\''.
// - Control characters (U+0001..U+001F, U+007F, the C1 controls
//   U+0080..U+009F), U+2028, U+2029, the noncharacters (U+FDD0..U+FDEF and
//   each plane's last two) and every byte that is not in a valid UTF-8 sequence
//   are written outside the quotes as $'...': \a \b \t \n \v \f \r by name,
//   the rest byte by byte as three octal digits ($'\033', $'\377',
//   $'\302\200'). A run of them shares one $'...'.
// - The empty text is ''.
//
// Where ls strays from its own form, this keeps to it: for a text with an
// escaped character, then a single quote, then another escaped character,
// ls puts a needless '' in front ('''a'$'\001'\'''$'\002') or, when the text
// starts with the escaped character, drops the $ of the first $'...' and so
// no longer gives back the text; here they are 'a'$'\001'\'''$'\002' and
// ''$'\001'\'''$'\002'.
//
// Left out: ls asks the C library which non-ASCII characters print, so it
// also escapes code points its Unicode tables leave unassigned; here every
// code point not named above is taken as printable, whatever Unicode
// version the reader has. A NUL byte, which no name or path holds, is
// written $'\000', which no shell gives back.
//
// The result pasted into a POSIX shell that reads $'...' (bash, ksh, zsh,
// and any shell of POSIX.1-2024) gives back exactly the input bytes; a text
// without control characters, invalid bytes or the characters above needs
// only '...' and "...", which every POSIX shell reads. Like ls, it leaves
// `{a,b}` as it is, which only bash's brace expansion, not POSIX, would
// widen.
#ifndef NMGUARD_TEXTS_SHELL_QUOTE_H_
#define NMGUARD_TEXTS_SHELL_QUOTE_H_

#include <string>
#include <string_view>

namespace nmguard {

// Appends `text` to `out` quoted as described above.
void appendShellQuoted(std::string& out, std::string_view text);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_SHELL_QUOTE_H_
