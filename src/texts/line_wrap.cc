#include "texts/line_wrap.h"

#include "rules/utf8.h"

namespace nmguard {
namespace {

std::size_t charColumns(char32_t c) {
  if (isCombiningMark(c) || c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF) return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                    (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The length in bytes of the character at text[i], and its columns.
std::size_t nextChar(std::string_view text, std::size_t i, std::size_t& columns) {
  char32_t c = 0;
  const std::size_t n = decodeUtf8(text, i, c);
  if (n == 0) {
    columns = 1;
    return 1;
  }
  columns = charColumns(c);
  return n;
}

void appendWrappedLine(std::string& out, std::string_view line, std::size_t columns) {
  std::size_t start = 0;
  bool first = true;
  while (start < line.size()) {
    const std::size_t room = first ? columns : columns - kWrapIndent;
    std::size_t used = 0;
    std::size_t end = start;
    std::size_t lastSpace = std::string_view::npos;
    std::size_t usedAtSpace = 0;
    while (end < line.size()) {
      std::size_t width = 0;
      const std::size_t n = nextChar(line, end, width);
      if (used + width > room) break;
      if (line[end] == ' ') {
        lastSpace = end;
        usedAtSpace = used;
      }
      used += width;
      end += n;
    }
    std::size_t next = end;
    if (end < line.size() && line[end] == ' ') {
      next = end + 1;
    } else if (end < line.size() && lastSpace != std::string_view::npos &&
               usedAtSpace * 2 >= room) {
      end = lastSpace;
      next = lastSpace + 1;
    }
    if (!first) out.append(kWrapIndent, ' ');
    out.append(line.substr(start, end - start));
    out += '\n';
    start = next;
    first = false;
  }
}

}  // namespace

std::size_t displayColumns(std::string_view text) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t width = 0;
    i += nextChar(text, i, width);
    total += width;
  }
  return total;
}

void appendWrapped(std::string& out, std::string_view text, std::size_t columns) {
  if (columns <= kWrapIndent * 2) {
    out.append(text);
    return;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (displayColumns(line) <= columns) {
      out.append(line);
      if (ended) out += '\n';
    } else {
      appendWrappedLine(out, line, columns);
      if (!ended) out.pop_back();
    }
    start = end + 1;
  }
}

}  // namespace nmguard
