#include "texts/console_text.h"

#include <vector>

#include "texts/utf16.h"

namespace nmguard {
namespace {

// A name may hold a line feed or an escape; on a console it would move the
// cursor or start a control sequence, so it shows as '?', as on a POSIX
// terminal.
std::string withoutControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x20 || b == 0x7F) {
      out.push_back('?');
    } else if (b == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      out.push_back('?');  // U+0080 to U+009F, the C1 controls
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

}  // namespace

std::u16string consoleText(std::string_view format, const TextArg* args, std::size_t count) {
  std::vector<std::string> cleaned;
  cleaned.reserve(count);
  std::vector<TextArg> shown(args, args + count);
  for (TextArg& a : shown) {
    if (a.kind != TextArg::Kind::Bytes) continue;
    cleaned.push_back(withoutControls(a.bytes));
    a.bytes = cleaned.back();
  }
  // The texts are held in UTF-8, of which code page 850 is a subset, so
  // they go straight to UTF-16; the only '\n' left after the cleaning are
  // the texts' own line ends.
  std::string utf8;
  appendFormatted(utf8, format, TextEncoding::Utf8Lf, shown.data(), shown.size());
  return consoleLines(utf8);
}

std::u16string consoleLines(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size() + 8);
  std::size_t start = 0;
  for (std::size_t nl = utf8.find('\n'); nl != std::string::npos; nl = utf8.find('\n', start)) {
    appendUtf8AsUtf16(out, utf8.substr(start, nl - start));
    out += u"\r\n";
    start = nl + 1;
  }
  appendUtf8AsUtf16(out, utf8.substr(start));
  return out;
}

}  // namespace nmguard
