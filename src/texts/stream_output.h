// Output of nmguard-check to a standard stream: appended to a buffer and
// written in blocks, as UTF-8 bytes to a file or pipe and as text to a
// Windows console. Not shared between threads: each stream has one writer.
#ifndef NMGUARD_TEXTS_STREAM_OUTPUT_H_
#define NMGUARD_TEXTS_STREAM_OUTPUT_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace nmguard {

// Buffered output to a stream that remembers whether any write failed.
class CheckOutput {
 public:
  explicit CheckOutput(std::FILE* stream) : stream_(stream) {}
  CheckOutput(const CheckOutput&) = delete;
  CheckOutput& operator=(const CheckOutput&) = delete;

  // Returns the buffer to append to; flushed once it is large.
  std::string& buffer() { return buffer_; }
  // Writes `text` after what the buffer holds.
  void write(std::string_view text);
  // Breaks every line wider than `columns` (a terminal's) from here on, as
  // appendWrapped does; 0 writes lines whole.
  void wrapAt(std::size_t columns) { wrapColumns_ = columns; }
  // Writes the buffer out when it has grown past a block.
  void maybeFlush() {
    if (buffer_.size() >= kBlock) flush();
  }
  // Writes the buffer out and the stream's own buffer too; returns false
  // when any write to the stream so far failed. The buffer goes out as
  // UTF-8 bytes, or to a Windows console as its text.
  bool finish();

 private:
  static constexpr std::size_t kBlock = std::size_t{64} * 1024;
  void flush();
  // Writes `text` to the stream: as text to a console, else its bytes.
  void put(std::string_view text);

  std::FILE* stream_;
  std::string buffer_;
  std::size_t wrapColumns_ = 0;
  bool failed_ = false;
};

// Appends "nmguard-check: MESSAGE" and a line end to `err`.
void writeErrorLine(CheckOutput& err, std::string_view message);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_STREAM_OUTPUT_H_
