#include "texts/output.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "texts/console.h"
#include "texts/path_separator.h"
#include "texts/status_signals.h"
#include "texts/terminal.h"

namespace nmguard {
namespace {

StreamForm decideForm(std::FILE* stream) {
  const bool terminal = isTerminal(stream);
  // The locale is only asked when it matters: files and pipes get the
  // build's bytes whatever it says.
  const TerminalCharset charset =
      terminal ? terminalCharsetOf(terminalCodeset()) : TerminalCharset::SingleByte;
  return streamFormFor(kBuildEncoding, terminal, charset);
}

// The first failure on each standard stream. Only the thread that writes the
// output touches it.
struct WriteRecord {
  bool failed = false;
  int error = 0;
};
WriteRecord gStdoutRecord;
WriteRecord gStderrRecord;

WriteRecord* recordOf(std::FILE* stream) {
  if (stream == stdout) return &gStdoutRecord;
  if (stream == stderr) return &gStderrRecord;
  return nullptr;
}

void noteFailure(WriteRecord* record, int error) {
  if (record == nullptr || record->failed) return;
  record->failed = true;
  record->error = error;
}

// Writes without touching the status line; the status line's own writes come
// through here.
void writeRaw(std::FILE* stream, std::string_view bytes) {
  WriteRecord* record = recordOf(stream);
  // Once a stream has failed, what follows would be lost as well; writing it
  // only costs time.
  if (record != nullptr && record->failed) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    noteFailure(record, errno != 0 ? errno : EIO);
  }
}

void writeBytes(std::FILE* stream, std::string_view bytes) {
  StatusLine::onStderr().clear();
  writeRaw(stream, bytes);
}

// Flushes `stream` and looks at its error flag, which also catches a failure
// in a write the C library made on its own.
void flushAndCheck(std::FILE* stream) {
  errno = 0;
  const bool flushed = std::fflush(stream) == 0;
  const int error = errno != 0 ? errno : EIO;
  if (!flushed || std::ferror(stream) != 0) noteFailure(recordOf(stream), error);
}

// Large enough that a long list costs few writes; small enough to fit a pipe's
// buffer, so a reader sees each block whole.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

}  // namespace

StreamForm streamFormOf(std::FILE* stream) {
  static const StreamForm stdoutForm = decideForm(stdout);
  static const StreamForm stderrForm = decideForm(stderr);
  if (stream == stdout) return stdoutForm;
  if (stream == stderr) return stderrForm;
  return decideForm(stream);
}

void bufferWholeReport(std::string_view startPath) {
  // A terminal keeps its line buffering: the user watches the report come.
  if (isTerminal(stdout)) return;
  // The start path is the report's only part of unbounded length and shows
  // once, as given; every other line is a short text or a figure. Both parts
  // are counted generously.
  constexpr std::size_t kFixedPart = std::size_t{16} * 1024;
  const std::size_t size = kFixedPart + 2 * startPath.size();
  // Never freed: the C library may still write from the buffer at exit, after
  // the destructors of static objects have run. It stays reachable from here.
  static char* buffer = nullptr;
  if (buffer != nullptr) return;
  buffer = new (std::nothrow) char[size];
  // Without it, or when the C library refuses it, the default buffer still
  // gets everything out, only in pieces.
  if (buffer != nullptr) static_cast<void>(std::setvbuf(stdout, buffer, _IOFBF, size));
}

std::string renderText(TextId id, std::initializer_list<TextArg> args) {
  std::string out;
  appendFormatted(out, textOf(kBuildEdition, id), kBuildEncoding, args);
  return out;
}

std::string renderText(std::FILE* stream, TextId id, std::initializer_list<TextArg> args) {
  std::string out;
  appendFormatted(out, textOf(kBuildEdition, id), streamFormOf(stream), args);
  return out;
}

void writeText(std::FILE* stream, TextId id, std::initializer_list<TextArg> args) {
  if (writeToConsole(stream, textOf(kBuildEdition, id), args.begin(), args.size())) return;
  writeBytes(stream, renderText(stream, id, args));
}

void writeUsage(std::FILE* stream) {
  const TextLines usage = usageOf(kBuildEdition);
  const StreamForm form = streamFormOf(stream);
  std::string line;
  for (std::size_t i = 0; i < usage.count; ++i) {
    if (writeToConsole(stream, usage.lines[i], nullptr, 0)) continue;
    line.clear();
    appendFormatted(line, usage.lines[i], form, {});
    writeBytes(stream, line);
  }
}

bool writeFailed(std::FILE* stream) {
  const WriteRecord* record = recordOf(stream);
  return record != nullptr && record->failed;
}

bool finishOutput() {
  StatusLine::onStderr().clear();
  // Standard output first: with both streams in one file, the report then
  // stays behind the list of names, as the C library's own flush at exit
  // would have left it.
  flushAndCheck(stdout);
  flushAndCheck(stderr);
  if (!gStdoutRecord.failed && !gStderrRecord.failed) return true;
  if (!gStderrRecord.failed) {
    writeText(stderr, TextId::MsgErrWrite, {bytesArg(std::strerror(gStdoutRecord.error))});
    flushAndCheck(stderr);
  }
  return false;
}

InvalidEntryList::InvalidEntryList() : InvalidEntryList(isTerminal(stderr)) {}

InvalidEntryList::InvalidEntryList(bool lineByLine)
    : lineByLine_(lineByLine), form_(streamFormOf(stderr)) {
  held_.reserve(lineByLine ? 256 : kBlockSize + 1024);
}

InvalidEntryList::~InvalidEntryList() {
  writeHeld();
}

void InvalidEntryList::add(std::string_view directory, std::string_view name) {
  // The walk goes on after standard error has failed, so that the counts in
  // the report stay right; its lines would only be lost.
  if (writeFailed(stderr)) return;
  if (held_.empty() && !lineByLine_) due_ = Clock::now() + kMaxLineDelay;
  // The separator is the platform's, so the text takes it as an argument.
  const TextArg args[] = {bytesArg(directory), bytesArg(std::string_view(&kPathSeparator, 1)),
                          bytesArg(name)};
  const char* const format = textOf(kBuildEdition, TextId::MsgInvalidEntry);
  if (lineByLine_ && writeToConsole(stderr, format, args, 3)) return;
  appendFormatted(held_, format, form_, args, 3);
  added();
}

void InvalidEntryList::addWarning(std::string_view path, std::string_view reason) {
  if (writeFailed(stderr)) return;
  if (held_.empty() && !lineByLine_) due_ = Clock::now() + kMaxLineDelay;
  const TextArg args[] = {bytesArg(reason), bytesArg(path)};
  const char* const format = textOf(kBuildEdition, TextId::MsgWarnUnreadable);
  if (lineByLine_ && writeToConsole(stderr, format, args, 2)) return;
  appendFormatted(held_, format, form_, args, 2);
  added();
}

void InvalidEntryList::added() {
  // stderr is unbuffered, so each fwrite here is one write of whole lines.
  if (lineByLine_ || held_.size() >= kBlockSize) writeHeld();
}

void InvalidEntryList::writeDue() {
  if (!held_.empty() && Clock::now() >= due_) writeHeld();
}

void InvalidEntryList::writeHeld() {
  if (held_.empty()) return;
  writeBytes(stderr, held_);
  held_.clear();
}

StatusLine& StatusLine::onStderr() {
  static StatusLine line = [] {
    // A terminal that cannot move its cursor would show every redraw as
    // text of its own; such a terminal gets no status line at all.
    const bool drawn = terminalTakesCursorControl(stderr);
    const TextEncoding texts = streamFormOf(stderr).texts;
    return StatusLine(stderr, drawn, drawn ? terminalColumns(stderr) : 0,
                      texts != TextEncoding::Cp850Crlf);
  }();
  return line;
}

StatusLine::StatusLine(std::FILE* stream, bool enabled, std::size_t columns, bool utf8)
    : stream_(stream), enabled_(enabled), columns_(columns), utf8_(utf8) {}

void StatusLine::show(std::string_view text) {
  if (!enabled_) return;
  if (columns_ > 0) {
    // Cut at a character boundary after columns - 1 characters: the cursor
    // then never reaches the last column, where some terminals wrap at once.
    std::size_t characters = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
      const bool starts = !utf8_ || (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
      if (starts && ++characters == columns_) break;
    }
    text = text.substr(0, end);
  }
  std::string line = "\r";
  line += text;
  line += "\x1b[K";
  // Marked before the bytes go out: a signal in between then erases a line
  // not yet drawn, which costs nothing.
  if (stream_ == stderr) markStatusLineShown(true);
  writeRaw(stream_, line);
  shown_ = true;
}

void StatusLine::clear() {
  if (!shown_) return;
  shown_ = false;
  writeRaw(stream_, "\r\x1b[K");
  if (stream_ == stderr) markStatusLineShown(false);
}

}  // namespace nmguard
