#include "rules/glob.h"

#include <cstddef>

#include "rules/codepage850.h"

namespace nmguard {
namespace {

// Reads the character at s[i]: its code point, and the length it takes (a
// byte that is not valid UTF-8 is a character of its own, kept apart from
// every code point by an offset past Unicode).
std::size_t characterAt(std::string_view s, std::size_t i, char32_t& c) {
  const std::size_t length = decodeUtf8(s, i, c);
  if (length > 0) return length;
  c = 0x110000 + static_cast<unsigned char>(s[i]);
  return 1;
}

// Matches the set that starts after the '[' at pattern[open] against `c`.
// Returns the position after the closing ']', or 0 when the set has none.
std::size_t matchSet(std::string_view pattern, std::size_t open, char32_t c, bool& matched) {
  std::size_t i = open + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    char32_t low = 0;
    i += characterAt(pattern, i, low);
    char32_t high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      ++i;
      if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
      i += characterAt(pattern, i, high);
    }
    if (low <= c && c <= high) found = true;
  }
  if (i >= pattern.size()) return 0;
  matched = found != negated;
  return i + 1;
}

// Matches the one pattern item at pattern[p] (not a star) against the
// character `c`; `wildcard` says whether '?' and a set may match it.
// Returns the position after the item, or 0 when it does not match.
std::size_t matchOne(std::string_view pattern, std::size_t p, char32_t c, bool wildcard) {
  const char pc = pattern[p];
  if (pc == '?') return wildcard ? p + 1 : 0;
  if (pc == '[') {
    bool matched = false;
    const std::size_t after = matchSet(pattern, p, c, matched);
    // An unterminated '[' stands for itself.
    if (after == 0) return c == '[' ? p + 1 : 0;
    return matched && wildcard ? after : 0;
  }
  std::size_t q = p;
  if (pc == '\\' && q + 1 < pattern.size()) ++q;
  char32_t want = 0;
  const std::size_t wantLength = characterAt(pattern, q, want);
  return want == c ? q + wantLength : 0;
}

}  // namespace

bool globMatches(std::string_view pattern, std::string_view text, GlobSlash slash) {
  const bool separator = slash == GlobSlash::Separator;
  // Backtracking to the last star only: a later star can always take over
  // what an earlier one would have matched, so this is linear per star.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starT = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        starP = ++p;
        starT = t;
        continue;
      }
      char32_t c = 0;
      const std::size_t length = characterAt(text, t, c);
      const std::size_t next = matchOne(pattern, p, c, !separator || c != '/');
      if (next != 0) {
        p = next;
        t += length;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    // The last star takes one more character; never a separator, and
    // then no earlier star could either.
    char32_t skipped = 0;
    const std::size_t skippedLength = characterAt(text, starT, skipped);
    if (separator && skipped == '/') return false;
    starT += skippedLength;
    t = starT;
    p = starP;
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

}  // namespace nmguard
