#include "texts/shell_quote.h"

#include <cstddef>

#include "rules/codepage850.h"

namespace nmguard {
namespace {

// What a character asks of the quoting. The classes follow what ls does, not
// only what a shell needs: ls quotes `=` and `^` anywhere, and will not use
// double quotes around a `#` or `~` that is not first, although neither
// would be special there.
enum class Kind {
  Plain,                // needs no quotes
  PlainOrSingleQuoted,  // needs no quotes, but a quoted text holding it takes single ones
  Quoted,               // needs quotes, double quotes will do
  SingleQuote,          // the quote itself: needs quotes, double quotes will do
  Special,              // needs single quotes
  Escaped,              // needs $'...'
};

bool isLetterOrDigit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

Kind asciiKind(unsigned char c, std::size_t at, std::size_t textSize) {
  if (c < 0x20 || c == 0x7F) return Kind::Escaped;
  if (isLetterOrDigit(c)) return Kind::Plain;
  switch (c) {
    case '%':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '@':
    case ']':
    case '_':
      return Kind::Plain;
    case '{':
    case '}':
      // Alone it opens or closes a shell group; inside a word it is literal.
      return textSize == 1 ? Kind::Special : Kind::PlainOrSingleQuoted;
    case '#':
    case '~':
      // A comment or a home directory only at the start of a word.
      return at == 0 ? Kind::Quoted : Kind::PlainOrSingleQuoted;
    case ' ':
      return Kind::Quoted;
    case '\'':
      return Kind::SingleQuote;
    default:
      return Kind::Special;
  }
}

bool isNoncharacter(char32_t cp) {
  return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// Reads the character at text[i]: its kind, and its length in bytes (a byte
// that is not valid UTF-8 is one character of its own).
std::size_t characterAt(std::string_view text, std::size_t i, Kind& kind) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) {
    kind = asciiKind(byte, i, text.size());
    return 1;
  }
  char32_t cp = 0;
  const std::size_t length = decodeUtf8(text, i, cp);
  if (length == 0) {
    kind = Kind::Escaped;
    return 1;
  }
  // The characters that would move or break the line on a terminal, and
  // those no text should hold, are shown by their bytes.
  const bool shown = cp >= 0xA0 && cp != 0x2028 && cp != 0x2029 && !isNoncharacter(cp);
  kind = shown ? Kind::Plain : Kind::Escaped;
  return length;
}

void appendEscape(std::string& out, unsigned char byte) {
  out += '\\';
  switch (byte) {
    case '\a':
      out += 'a';
      return;
    case '\b':
      out += 'b';
      return;
    case '\t':
      out += 't';
      return;
    case '\n':
      out += 'n';
      return;
    case '\v':
      out += 'v';
      return;
    case '\f':
      out += 'f';
      return;
    case '\r':
      out += 'r';
      return;
    default:
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
  }
}

// The single-quoted form. Every piece closes what the piece before opened,
// so a quote both ends one piece and starts the next: 'a'$'\n''b'.
void appendSingleQuoted(std::string& out, std::string_view text) {
  out += '\'';
  bool inEscapes = false;
  std::size_t i = 0;
  while (i < text.size()) {
    Kind kind = Kind::Plain;
    const std::size_t length = characterAt(text, i, kind);
    if (kind == Kind::Escaped) {
      if (!inEscapes) out += "'$'";
      inEscapes = true;
      for (std::size_t k = 0; k < length; ++k)
        appendEscape(out, static_cast<unsigned char>(text[i + k]));
    } else if (kind == Kind::SingleQuote) {
      out += "'\\''";
      inEscapes = false;
    } else {
      if (inEscapes) out += "''";
      inEscapes = false;
      out.append(text, i, length);
    }
    i += length;
  }
  out += '\'';
}

}  // namespace

void appendShellQuoted(std::string& out, std::string_view text) {
  if (text.empty()) {
    out += "''";
    return;
  }
  bool needsQuotes = false;
  bool hasSingleQuote = false;
  bool doubleQuotesDo = true;
  std::size_t i = 0;
  while (i < text.size()) {
    Kind kind = Kind::Plain;
    i += characterAt(text, i, kind);
    switch (kind) {
      case Kind::Plain:
        break;
      case Kind::PlainOrSingleQuoted:
        doubleQuotesDo = false;
        break;
      case Kind::SingleQuote:
        hasSingleQuote = true;
        needsQuotes = true;
        break;
      case Kind::Quoted:
        needsQuotes = true;
        break;
      case Kind::Special:
      case Kind::Escaped:
        needsQuotes = true;
        doubleQuotesDo = false;
        break;
    }
  }
  if (!needsQuotes) {
    out.append(text);
  } else if (hasSingleQuote && doubleQuotesDo) {
    // Nothing in the text is special between double quotes.
    out += '"';
    out.append(text);
    out += '"';
  } else {
    appendSingleQuoted(out, text);
  }
}

}  // namespace nmguard
