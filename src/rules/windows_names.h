// What makes a name recorded on a disc trouble for Windows when it reads the
// disc: a name Windows cannot open, or cannot copy to its own file systems
// under the same name. Pure function on one name (UTF-8, possibly invalid,
// without any path; never "." or "..").
//
// Left out: bytes that are not valid UTF-8 (another rule reports them), the
// length of the name and of its path, and names that clash once Windows folds
// their case.
#ifndef NMGUARD_RULES_WINDOWS_NAMES_H_
#define NMGUARD_RULES_WINDOWS_NAMES_H_

#include <string_view>

namespace nmguard {

enum class WindowsTrouble {
  None,
  ReservedName,   // a device name such as CON or com1.txt
  TrailingDot,    // ends in '.', which Windows strips
  TrailingSpace,  // ends in ' ', which Windows strips
  Character,      // holds < > : " / \ | ? * or a control character
};

struct WindowsNameTrouble {
  WindowsTrouble what = WindowsTrouble::None;
  char32_t character = 0;  // the character found; Character only
};

// Returns the first trouble of `name`, in this order: a reserved device name,
// a character Windows does not take in names (the first one in the name), a
// trailing dot, a trailing space (the last character decides which of the
// two). With `jolietReplaces`, the characters Joliet writers replace anyway
// (control characters and * / : ; ? backslash) are not reported.
WindowsNameTrouble windowsNameTrouble(std::string_view name, bool jolietReplaces);

}  // namespace nmguard

#endif  // NMGUARD_RULES_WINDOWS_NAMES_H_
