// The identity's text form is the journal's: the same on every platform, so
// that it is read back by the code that wrote it.
#include "scan/renaming.h"
#include "texts/format.h"

namespace nmguard {

bool sameEntry(const EntryIdentity& recorded, const EntryIdentity& now) {
  return recorded.index == now.index &&
         (recorded.mark.empty() || now.mark.empty() || recorded.mark == now.mark);
}

std::string identityText(const EntryIdentity& id) {
  std::string text = std::to_string(id.index);
  if (!id.mark.empty()) text += ':' + id.mark;
  return text;
}

bool readIdentityText(std::string_view text, EntryIdentity& out) {
  const std::size_t colon = text.find(':');
  if (!parseDecimal(text.substr(0, colon), out.index)) return false;
  out.mark.clear();
  if (colon == std::string_view::npos) return true;
  const std::string_view mark = text.substr(colon + 1);
  for (const char c : mark) {
    // A tab ends the journal's field and '%' is its escape.
    if (c <= ' ' || c > '~' || c == '%') return false;
  }
  out.mark = mark;
  return !mark.empty();
}

}  // namespace nmguard
