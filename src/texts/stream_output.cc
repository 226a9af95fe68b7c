#include "texts/stream_output.h"

#include "texts/console.h"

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
  put(buffer_);
  buffer_.clear();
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
  if (buffer_.size() + text.size() < kBlock) {
    buffer_ += text;
    return;
  }
  flush();
  put(text);
}

bool CheckOutput::finish() {
  flush();
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) failed_ = true;
  return !failed_;
}

}  // namespace nmguard
