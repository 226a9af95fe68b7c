// The two output forms of nmguard-check: the tables and findings for a
// terminal, and one JSON document.
#ifndef NMGUARD_CHECK_REPORT_H_
#define NMGUARD_CHECK_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check/options.h"
#include "check/outcomes.h"
#include "check/tree_check.h"
#include "check/verdict.h"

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
  bool failed_ = false;
};

// Appends "nmguard-check: MESSAGE" and a line end to `err`.
void writeErrorLine(CheckOutput& err, std::string_view message);

// The media estimate of one tree for one medium.
struct MediumFigures {
  Medium medium;
  std::uint64_t capacity;  // sectors
  std::uint64_t needed;    // estimateSectors
  bool fits;
};

// Returns the sectors of the image of tree.plan (image/image_plan.h) as its
// writer lays it out: every directory's records, the path tables, the
// files' data once per file, and the writer's fixed parts.
std::uint64_t imageSectors(const CheckedTree& tree);

// Returns imageSectors(tree) against each of `media`.
std::vector<MediumFigures> mediaFigures(const CheckedTree& tree, const std::vector<Medium>& media);

// Returns the reason of a finding of `format` on an entry of `dir` in
// words, e.g. "name too long: 9 characters, limit 8" or "clashes with
// README.TXT" (names escaped as by appendDisplayName). Where `writer` and
// the standard differ, the limit is followed by "(by the standard)" or
// "(xorriso does this)" (the writer's name), whichever it comes from.
std::string findingReason(Writer writer, DiscFormat format, const CheckedDirectory& dir,
                          const StoredFinding& f);

// Appends findingReason(writer, format, dir, f) to `out`.
void appendFindingReason(std::string& out, Writer writer, DiscFormat format,
                         const CheckedDirectory& dir, const StoredFinding& f);

// Appends `name` for a terminal: printable text as it is; a backslash as
// "\\", control characters and bytes that are not valid UTF-8 as "\xHH".
void appendDisplayName(std::string& out, std::string_view name);

// Appends the system's path `path` (a start directory, or a directory as
// walked) as appendDisplayName appends a name, but with each separator of
// the platform (kPathSeparator) as it is: on Windows a backslash.
void appendDisplayPath(std::string& out, std::string_view path);

// Returns true when `summary` holds an entry lost, made to clash or
// renamed, or with `strict` any finding at all: what makes the exit status 1.
bool treeCallsForAction(const OutcomeSummary& summary, bool strict);

// Appends the text report of one tree whose outcomes `summary` counts: its
// totals, the table of formats against consequences, the table per medium,
// then the findings that call for a decision, sorted by path, each entry
// once with the formats each line holds for; outcomes of one consequence
// and category past a few are grouped with their count and examples, and
// mapped ones only counted, unless options.listAll.
void writeTextReport(CheckOutput& out, const CheckedTree& tree, const OutcomeSummary& summary,
                     const ImageVerdict& verdict, const CheckOptions& options);

// Appends the JSON object of one tree (see the manual page for the schema),
// its findings made into text on `threads` threads.
void writeJsonTree(CheckOutput& out, const CheckedTree& tree, const OutcomeSummary& summary,
                   const ImageVerdict& verdict, const CheckOptions& options, std::size_t threads);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_REPORT_H_
