#include "texts/stream_output.h"

#include "texts/console.h"
#include "texts/line_wrap.h"

namespace nmguard {

void CheckOutput::put(std::string_view text) {
  if (text.empty()) return;
  // A Windows console shows UTF-8 bytes right only when its code page is
  // UTF-8; given the text, it shows every name whatever its code page.
  // Texts go out only as whole lines or findings, so no character is
  // split between two writes.
  switch (writeUtf8ToConsole(stream_, text)) {
    case ConsoleWrite::NotAConsole:
      if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) failed_ = true;
      break;
    case ConsoleWrite::Written:
      break;
    case ConsoleWrite::Failed:
      failed_ = true;
      break;
  }
}

void CheckOutput::flush() {
  if (wrapColumns_ == 0) {
    put(buffer_);
    buffer_.clear();
    return;
  }
  // Whole lines only: a line is broken knowing all of it.
  const std::size_t end = buffer_.rfind('\n');
  if (end == std::string::npos) return;
  std::string wrapped;
  appendWrapped(wrapped, std::string_view(buffer_).substr(0, end + 1), wrapColumns_);
  put(wrapped);
  buffer_.erase(0, end + 1);
}

void writeErrorLine(CheckOutput& err, std::string_view message) {
  std::string& b = err.buffer();
  b += "nmguard-check: ";
  b += message;
  b += '\n';
}

void CheckOutput::write(std::string_view text) {
  // A small text waits in the buffer for more; a large one goes out at once
  // rather than being copied first.
  if (buffer_.size() + text.size() < kBlock || wrapColumns_ > 0) {
    buffer_ += text;
    maybeFlush();
    return;
  }
  flush();
  put(text);
}

bool CheckOutput::finish() {
  flush();
  // A last line without its end.
  if (!buffer_.empty()) {
    std::string wrapped;
    appendWrapped(wrapped, buffer_, wrapColumns_);
    put(wrapped);
    buffer_.clear();
  }
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) failed_ = true;
  return !failed_;
}

}  // namespace nmguard
