// Writing the program's texts to its streams, in the edition of this build
// and in the form each stream takes: files and pipes get the build's bytes
// and the names exactly as given; a terminal gets the texts in its character
// set and names with their control characters shown as '?'. A failed write
// is recorded, and the run asks at its end (finishOutput).
#ifndef NMGUARD_TEXTS_OUTPUT_H_
#define NMGUARD_TEXTS_OUTPUT_H_

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "texts/format.h"
#include "texts/texts.h"

namespace nmguard {

// Returns the form in which `stream` gets the program's texts and names.
// For stdout and stderr it is decided once, on first use, each stream on its
// own; any other stream is taken as it is now.
StreamForm streamFormOf(std::FILE* stream);

// Gives standard output, when it is not a terminal, a buffer that holds the
// whole report of a walk from `startPath`, so that the report leaves in one
// piece at the end (finishOutput) and never with a line cut in two, whatever
// the path's length. Call it before anything is written to standard output.
void bufferWholeReport(std::string_view startPath);

// Returns the text `id` of this build's edition, formatted with `args` and
// encoded as this build writes it into files.
std::string renderText(TextId id, std::initializer_list<TextArg> args = {});

// Returns the text `id`, formatted with `args`, in the form `stream` takes.
std::string renderText(std::FILE* stream, TextId id, std::initializer_list<TextArg> args = {});

// Writes the text `id`, formatted with `args`, to `stream` in one write.
void writeText(std::FILE* stream, TextId id, std::initializer_list<TextArg> args = {});

// Writes the usage text to `stream`, each line by a write of its own.
void writeUsage(std::FILE* stream);

// Returns true when a write to `stream` (stdout or stderr) has failed in
// this run. Nothing more is written to a stream once it has failed.
bool writeFailed(std::FILE* stream);

// Ends the run's output: erases the status line, flushes standard output,
// then standard error, and looks at the error state of both. Returns true
// when everything written reached its stream. Otherwise it writes
// MsgErrWrite with the reason to standard error, unless standard error is
// the stream that failed, and returns false.
bool finishOutput();

// The list of invalid names on standard error, one line per name:
// directory, separator, name, in the form standard error takes. Lines go out
// in the order added. On a terminal each line is written as soon as it is
// added, so the user sees it at once; elsewhere the lines are gathered and
// written in blocks, far fewer writes for a long list, with no line held
// back longer than kMaxLineDelay once `writeDue` or `writeHeld` is called in
// time. Once standard error has failed, lines are dropped.
class InvalidEntryList {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kMaxLineDelay = std::chrono::milliseconds(100);

  // Writes line by line when standard error is a terminal, else in blocks.
  InvalidEntryList();
  explicit InvalidEntryList(bool lineByLine);
  // Writes the lines still held.
  ~InvalidEntryList();
  InvalidEntryList(const InvalidEntryList&) = delete;
  InvalidEntryList& operator=(const InvalidEntryList&) = delete;

  // Adds the line for `name` in `directory`.
  void add(std::string_view directory, std::string_view name);

  // Adds the warning that the directory `path` could not be read (or not
  // completely), with the system's `reason`.
  void addWarning(std::string_view path, std::string_view reason);

  // Returns the time by which the held lines must be written,
  // Clock::time_point::max() when none are held.
  Clock::time_point due() const { return held_.empty() ? Clock::time_point::max() : due_; }

  // Writes the held lines when their time has come.
  void writeDue();

  // Writes every held line now.
  void writeHeld();

 private:
  void added();

  bool lineByLine_;
  StreamForm form_;
  std::string held_;
  Clock::time_point due_{};
};

// One status line at the bottom of a terminal, redrawn in place, to show
// that a long walk is still working. It is drawn only on a terminal that
// takes cursor control, never into a file, a pipe or a dumb terminal.
// Every write of the program's texts to stdout or stderr erases it first,
// and finishOutput erases it at the end, so the terminal ends up showing
// what it would have shown without it. A line on
// stderr is also erased when SIGINT, SIGTERM or SIGHUP ends the program
// (status_signals.h).
//
// Not synchronised: call it from the thread that writes the output (the
// walk's calling thread, e.g. from its tick hook).
class StatusLine {
 public:
  // Returns the run's status line on standard error: drawn when standard
  // error is a terminal that takes cursor control
  // (terminalTakesCursorControl, terminal.h), cut to the terminal's width as
  // it was at the first call.
  static StatusLine& onStderr();

  // A status line on `stream`, drawn only when `enabled`. When `columns` is
  // not 0, a text is cut to columns - 1 characters, so that it never wraps
  // (a wrapped line could not be erased from its last row); characters are
  // counted as UTF-8 when `utf8`, else one per byte.
  StatusLine(std::FILE* stream, bool enabled, std::size_t columns, bool utf8);
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Draws `text` in place of the line shown, if any: carriage return, the
  // text, erase to the end of the line ("\r" text "\x1b[K"). `text` is one
  // line in the stream's form, without a line end: build it with
  // renderText(stderr, ...), which also filters any name in it. Does nothing
  // when not enabled.
  void show(std::string_view text);

  // Erases the line shown ("\r\x1b[K"); does nothing when none is shown.
  void clear();

  // Returns true while a line is shown.
  bool shown() const { return shown_; }

  // Returns true when the line is drawn at all (its stream is a terminal).
  bool enabled() const { return enabled_; }

 private:
  std::FILE* stream_;
  bool enabled_;
  std::size_t columns_;
  bool utf8_;
  bool shown_ = false;
};

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_OUTPUT_H_
