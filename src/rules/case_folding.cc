#include "rules/case_folding.h"

namespace nmguard {

namespace {

char32_t foldLatin(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c == 0xB5) return 0x3BC;  // MICRO SIGN folds to Greek small mu
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c < 0x100 || c > 0x17F) return c;
  if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;  // no simple fold
  if (c == 0x178) return 0xFF;
  if (c == 0x17F) return 's';
  // Latin Extended-A pairs an upper-case letter with the next code point,
  // from an even one before U+0138 and from U+014A, from an odd one between.
  const bool evenUpper = (c < 0x138) || (c >= 0x14A && c < 0x178);
  if (evenUpper) return (c % 2 == 0) ? c + 1 : c;
  return (c % 2 == 1) ? c + 1 : c;
}

char32_t foldGreekCyrillic(char32_t c) {
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c == 0x3C2) return 0x3C3;  // final sigma folds to sigma
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return (c % 2 == 0) ? c + 1 : c;
  if (c == 0x4C0) return 0x4CF;
  if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 1) ? c + 1 : c;
  return c;
}

}  // namespace

char32_t foldCase(char32_t c) {
  return c < 0x180 ? foldLatin(c) : foldGreekCyrillic(c);
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace nmguard
