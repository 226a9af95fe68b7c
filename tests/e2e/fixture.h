// Fixture trees for the end-to-end tests, made at run time in a temporary
// directory, and a way to run the program under test on them.
#ifndef NMGUARD_TESTS_E2E_FIXTURE_H_
#define NMGUARD_TESTS_E2E_FIXTURE_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// A temporary directory, removed with everything below it when the object
// goes (even trees deeper than the system's path limit, and unreadable
// directories).
class TempTree {
 public:
  // Made in `base`, or in $TMPDIR (else /tmp) when `base` is empty.
  explicit TempTree(const std::string& base = "");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // Returns the absolute path of the tree's top directory.
  const std::string& root() const { return root_; }
  // Returns root() + "/" + rel.
  std::string path(const std::string& rel) const;

  // Each of these makes one entry at `rel` (relative to the root; parent
  // directories must exist) and fails the current test if it cannot.
  void dir(const std::string& rel) const;
  // A regular file of `size` bytes; sparse, so large sizes cost no disk.
  void file(const std::string& rel, std::int64_t size = 0) const;
  void symlink(const std::string& target, const std::string& rel) const;
  void fifo(const std::string& rel) const;

 private:
  std::string root_;
};

// A Wine drive letter that leads to `target` for as long as the object
// lives: Wine maps a drive letter to whatever $WINEPREFIX/dosdevices/<letter>:
// links to. Fails the current test when WINEPREFIX is not set.
class MappedDrive {
 public:
  // `letter` is the drive, e.g. "Q:".
  MappedDrive(const std::string& letter, const std::string& target);
  ~MappedDrive();
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;
  // Returns the drive as given, e.g. "Q:".
  const std::string& letter() const { return letter_; }

 private:
  std::string letter_;
  std::string link_;
};

// What one run of the program produced.
struct RunResult {
  std::string out;       // standard output (both streams when combined)
  std::string err;       // standard error
  std::string terminal;  // what the pseudo-terminal received, in the order written
  int status = -1;       // exit status, or -1 when it did not exit normally
  int signal = 0;        // the signal that ended the program, 0 when it exited
};

struct RunOptions {
  bool combineStreams = false;      // both streams into one pipe, as `>file 2>&1`
  bool asUnprivilegedUser = false;  // drop root rights first (when root)
  std::string workingDirectory;     // empty: the test's own
  // A stream on a pseudo-terminal (one for both when both are set) instead of
  // a pipe. The terminal passes the program's bytes unchanged (no LF to
  // CR LF), so RunResult::terminal holds exactly what the program wrote.
  bool stdoutOnTerminal = false;
  bool stderrOnTerminal = false;
  unsigned short terminalColumns = 0;  // non-zero: the terminal's width
  // Non-empty: the stream opened for writing on this path (/dev/full, say)
  // instead of a pipe; its bytes are not collected.
  std::string stdoutPath;
  std::string stderrPath;
  std::string locale;  // non-empty: LC_ALL for the program
  // Non-empty: once the terminal has shown `signalAfter`, the program gets
  // these signals, in order, 100 ms apart. SIGINT, SIGTERM and SIGHUP start
  // at their default action, whatever the test's own are, except those in
  // `ignoredSignals`, which start ignored (as under nohup).
  std::vector<int> signals;
  std::string signalAfter;
  std::vector<int> ignoredSignals;
};

// Runs `program` with `args` (not including argv[0]) and collects its output.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// ---- nmguard-check's report ----

// Returns `path` as nmguard-check's report shows it: as it is when it holds
// only characters a shell takes literally, else in single quotes (for test
// paths, which hold no quote or control character).
std::string checkShown(const std::string& path);

// The lines under a tree's totals in nmguard-check's report that name the
// writer and the command that builds the image of the tree at `root`:
// `options` are the writer's own words and its options, e.g. "xorriso -as
// mkisofs -input-charset utf-8 -iso-level 1 -J -R"; `named` when --writer
// named the writer.
std::string checkImageLines(const std::string& options, const std::string& root,
                            bool named = false);

// The command of those lines: `options`, then "-o", the image named after
// the last component of `root`, and `root`, each quoted for a shell as the
// program quotes them.
std::string checkCommand(const std::string& options, const std::string& root);

// The note under the media table of nmguard-check's report.
inline constexpr const char* kCheckImageNote =
    "(sectors of 2048 bytes, of the image the command above builds)\n";

// Returns one row of nmguard-check's table of formats against consequences.
std::string consequenceRow(const char* format, int lost, int clash, int renamed, int mapped,
                           int reader);

// Returns nmguard-check's table of formats against consequences for
// `rows`, with its note.
std::string consequenceTable(const std::string& rows);

}  // namespace e2e

#endif  // NMGUARD_TESTS_E2E_FIXTURE_H_
