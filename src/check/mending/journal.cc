/*
 * Turns a rename run into journal text and reads such text back, refusing lines that were changed
 * or stand out of place. The writer mixes the checksum of the line it made last into the next one,
 * so lines must reach the file in the order they were made; the reader rebuilds the same chain.
 * Reading has two layers: readJournal cuts the text into lines and checks the chain, then
 * RecordReader checks that each record fits its place and fills the Journal. The room counted for
 * the marks holds only because done and notDone keep to the same limits.
 */
#include "check/mending/journal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "texts/format.h"

namespace nmguard {
namespace {

constexpr std::string_view kFirstLine = "nmguard-check rename journal 2";
// The first line without its number, by which readJournal tells a journal of another version from
// text that is no journal at all.
constexpr std::string_view kAnyVersion = "nmguard-check rename journal ";
// The room kept in each step's marks: for a reason, escaped; for an
// identity under the new name, beyond the planned one's length (where a
// file system gives a renamed file another index).
constexpr std::size_t kReasonRoom = 100;
constexpr std::size_t kIdentitySlack = 24;
// A line's end: a tab, the checksum, the line end.
constexpr std::size_t kLineEnd = 10;

// Runs the reflected CRC-32 over `a` and then `b` as if they were one string, so a caller need not
// join them. The table is built on the first call and kept.
std::uint32_t crc32(std::string_view a, std::string_view b) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFU;
  for (const std::string_view part : {a, b}) {
    for (const char byte : part)
      c = table[(c ^ static_cast<unsigned char>(byte)) & 0xFFU] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFU;
}

// Fills from the last digit backwards, four bits at a time, so leading zeros stay: 0x1A gives
// "0000001a".
std::string hex8(std::uint32_t v) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4)
    out[static_cast<std::size_t>(i)] = kDigits[v & 0xFU];
  return out;
}

// Escaping keeps tabs, line ends and zero bytes out of a field, so the reader can split on the
// first two and take the first zero byte as the end of what was written. '%' is escaped too, or a
// name holding "%09" would come back with a tab in it.
void appendEscaped(std::string& out, std::string_view text) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xFU];
    } else {
      out += byte;
    }
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns false for an escape that the writer would not have written.
bool unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // In "a%0" the '%' is at 1, and 1 + 2 reaches the size 3, so the escape is refused before
    // anything past the end is read.
    if (i + 2 >= text.size()) return false;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Keeps empty fields and returns at least one field even for empty content, which lets
// RecordReader::take look at f[0] without a check.
std::vector<std::string_view> fields(std::string_view content) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t tab = content.find('\t', start);
    out.push_back(content.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

// A path below the tree as a journal may hold it: names joined by '/',
// none empty, "." or "..".
bool isRelativePath(std::string_view path) {
  // A leading, trailing or doubled '/' shows up as an empty name and is refused, as is the empty
  // path.
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view name = path.substr(start, slash - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Whether a step renames one name to another within one directory of the
// tree, and nothing else.
bool isOneDirectoryRename(const std::string& from, const std::string& to) {
  if (!isRelativePath(from) || !isRelativePath(to) || from == to) return false;
  const std::size_t a = from.rfind('/');
  const std::size_t b = to.rfind('/');
  // A path without a '/' lies in the tree's root, whose directory is the empty text here: "x" to
  // "y" and "a/x" to "a/y" pass, "a/x" to "y" does not.
  const std::string_view fromDir =
      a == std::string::npos ? "" : std::string_view(from).substr(0, a);
  const std::string_view toDir = b == std::string::npos ? "" : std::string_view(to).substr(0, b);
  return fromDir == toDir;
}

// `number` is the place the step must have, so steps are numbered 1, 2, 3 without a gap. When this
// returns false, `step` may be half filled.
bool readStep(const std::vector<std::string_view>& f, std::size_t number, JournalStep& step) {
  std::uint64_t n = 0;
  if (f.size() != 7 || !parseDecimal(f[1], n) || n != number) return false;
  if (f[2] != "file" && f[2] != "dir") return false;
  step.directory = f[2] == "dir";
  return readIdentityText(f[3], step.parent) && readIdentityText(f[4], step.identity) &&
         unescape(f[5], step.from) && unescape(f[6], step.to);
}

std::size_t digits(std::size_t n) {
  return std::to_string(n).size();
}

}  // namespace

// The checksum covers the previous checksum's digits and then this content; last_ starts empty for
// the first line. Each call moves last_ on, so a line made but not written makes the reader refuse
// the one after it.
std::string JournalWriter::line(std::string content) {
  last_ = hex8(crc32(last_, content));
  content += '\t';
  content += last_;
  content += '\n';
  return content;
}

// Must be called before the marks, and once for each writer: the room is counted anew here, but
// last_ is not reset.
std::string JournalWriter::plan(const std::string& tree, const EntryIdentity& treeIdentity,
                                const std::vector<JournalStep>& steps) {
  std::string out = line(std::string(kFirstLine));
  std::string content = "tree\t";
  appendEscaped(content, tree);
  content += '\t' + identityText(treeIdentity);
  out += line(content);
  identityRoom_.clear();
  marksAtMost_ = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const JournalStep& s = steps[i];
    const std::string id = identityText(s.identity);
    content = "step\t" + std::to_string(i + 1) + (s.directory ? "\tdir\t" : "\tfile\t") +
              identityText(s.parent) + '\t' + id + '\t';
    appendEscaped(content, s.from);
    content += '\t';
    appendEscaped(content, s.to);
    out += line(content);
    identityRoom_.push_back(id.size() + kIdentitySlack);
    const std::size_t n = digits(i + 1);
    // The literals are the lengths of the words with their tab: 6 for "begun", 5 for "done", 9 for
    // "not-done"; the extra 1 is the tab before the last field. A change to the text that begun,
    // done or notDone makes needs the same change here.
    const std::size_t begunLine = 6 + n + kLineEnd;
    const std::size_t doneLine = 5 + n + 1 + identityRoom_.back() + kLineEnd;
    const std::size_t notDoneLine = 9 + n + 1 + kReasonRoom + kLineEnd;
    // A step gets one begun line and then one of the two marks, so the longer counts. For step 12
    // with an identity of 20 characters: begun 6 + 2 + 10 = 18, done 5 + 2 + 1 + 44 + 10 = 62,
    // not-done 9 + 2 + 1 + 100 + 10 = 122, which adds 18 + 122 = 140 bytes.
    marksAtMost_ += begunLine + std::max(doneLine, notDoneLine);
  }
  out += line("planned\t" + std::to_string(steps.size()));
  marksAtMost_ += 9 + 2 * digits(steps.size()) + 1 + kLineEnd;
  return out;
}

std::string JournalWriter::begun(std::size_t step) {
  return line("begun\t" + std::to_string(step + 1));
}

std::string JournalWriter::done(std::size_t step, const EntryIdentity& renamedAs) {
  std::string content = "done\t" + std::to_string(step + 1);
  const std::string id = identityText(renamedAs);
  // An identity too long for its room is left out rather than cut; the reader accepts the shorter
  // mark and leaves the step's renamedAs empty.
  if (step < identityRoom_.size() && id.size() <= identityRoom_[step]) content += '\t' + id;
  return line(content);
}

std::string JournalWriter::notDone(std::size_t step, std::string_view reason) {
  std::string escaped;
  appendEscaped(escaped, reason);
  if (escaped.size() > kReasonRoom) {
    // The limit applies to the escaped text, as that is what takes room. With a '%' at 98 the cut
    // moves from 100 back to 98; one at 97 has its digits at 98 and 99 and stays whole.
    std::size_t cut = kReasonRoom;
    // Never inside an escape: '%' and its two digits go together.
    for (std::size_t back = 1; back <= 2 && back <= cut; ++back) {
      if (escaped[cut - back] == '%') cut -= back;
    }
    escaped.resize(cut);
  }
  return line("not-done\t" + std::to_string(step + 1) + '\t' + escaped);
}

std::string JournalWriter::finished(std::size_t renamed, std::size_t notRenamed) {
  return line("finished\t" + std::to_string(renamed) + '\t' + std::to_string(notRenamed));
}

namespace {

// Whether `path` is absolute on some system: "/...", "\\...", or "C:".
bool isAbsolutePath(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  // Setting this bit turns an ASCII capital into its small letter, so "C:" and "c:" both pass.
  const char d = static_cast<char>(path[0] | 0x20);
  return path.size() >= 2 && d >= 'a' && d <= 'z' && path[1] == ':';
}

// Takes the records of a journal in order and says whether each stands
// where a run writes it: the empty string, or what is wrong with it.
class RecordReader {
 public:
  explicit RecordReader(Journal& out) : out_(out) {}

  // Expects a line whose checksum was checked, with `number` counting from 1. part_ only moves
  // forward: "tree" leads to Steps, "planned" to Renames, "finished" to Finished, after which
  // every record is refused. After a refusal the Journal may be half filled, so reading must stop.
  std::string take(std::size_t number, std::string_view content) {
    const std::vector<std::string_view> f = fields(content);
    if (number == 1) return content == kFirstLine ? "" : kMisplaced;
    if (f[0] == "tree" && part_ == Part::Start) {
      part_ = Part::Steps;
      const bool fits = f.size() == 3 && unescape(f[1], out_.tree) && !out_.tree.empty() &&
                        readIdentityText(f[2], out_.treeIdentity);
      if (!fits) return kMisplaced;
      return isAbsolutePath(out_.tree) ? "" : " names a tree that is not an absolute path";
    }
    if (f[0] == "step" && part_ == Part::Steps) {
      JournalStep step;
      const bool fits = readStep(f, out_.steps.size() + 1, step);
      out_.steps.push_back(std::move(step));
      if (!fits) return kMisplaced;
      const JournalStep& s = out_.steps.back();
      return isOneDirectoryRename(s.from, s.to)
                 ? ""
                 : " asks for a rename that is not one name to another in one directory of the "
                   "tree";
    }
    if (f[0] == "planned" && part_ == Part::Steps) {
      std::uint64_t n = 0;
      // Sized once here, as the steps are now complete; begun and marked index both lists by step
      // number less 1.
      out_.states.assign(out_.steps.size(), StepState::NotBegun);
      out_.renamedAs.assign(out_.steps.size(), std::nullopt);
      part_ = Part::Renames;
      return f.size() == 2 && parseDecimal(f[1], n) && n == out_.steps.size() ? "" : kMisplaced;
    }
    if (part_ != Part::Renames) return kMisplaced;
    if (f[0] == "begun") return begun(f) ? "" : kMisplaced;
    if (f[0] == "done" || f[0] == "not-done") return marked(f) ? "" : kMisplaced;
    if (f[0] == "finished") {
      std::uint64_t renamed = 0;
      std::uint64_t notRenamed = 0;
      out_.finished = true;
      part_ = Part::Finished;
      // No step may be left without its mark here. The two counts may add up to less than the
      // plan, but not to more.
      return f.size() == 3 && current_ == 0 && parseDecimal(f[1], renamed) &&
                     parseDecimal(f[2], notRenamed) && renamed + notRenamed <= out_.steps.size()
                 ? ""
                 : kMisplaced;
    }
    return kMisplaced;
  }

  // Whether the journal holds its whole plan.
  bool planned() const { return part_ == Part::Renames || part_ == Part::Finished; }

 private:
  enum class Part { Start, Steps, Renames, Finished };
  static constexpr const char* kMisplaced = " is not what the journal holds there";

  // Steps begin one at a time, in the order of the plan.
  bool begun(const std::vector<std::string_view>& f) {
    std::uint64_t n = 0;
    // Numbers must rise but may leave gaps: after step 1 a begun line for 3 is accepted, and step
    // 2 stays NotBegun. As current_ must be 0, only the last step begun can lack its mark.
    if (f.size() != 2 || current_ != 0 || !parseDecimal(f[1], n) || n <= lastBegun_ ||
        n > out_.steps.size())
      return false;
    current_ = lastBegun_ = static_cast<std::size_t>(n);
    out_.states[current_ - 1] = StepState::Begun;
    return true;
  }

  // A mark follows its step's begun line.
  bool marked(const std::vector<std::string_view>& f) {
    const bool done = f[0] == "done";
    std::uint64_t n = 0;
    const bool sized = done ? f.size() == 2 || f.size() == 3 : f.size() == 3;
    if (!sized || current_ == 0 || !parseDecimal(f[1], n) || n != current_) return false;
    if (done && f.size() == 3) {
      EntryIdentity id;
      if (!readIdentityText(f[2], id)) return false;
      out_.renamedAs[current_ - 1] = std::move(id);
    }
    out_.states[current_ - 1] = done ? StepState::Done : StepState::NotDone;
    // With current_ back at 0 the next step may begin, and a second mark for this one is refused.
    current_ = 0;
    return true;
  }

  Journal& out_;
  Part part_ = Part::Start;
  std::size_t current_ = 0;  // the step begun and not yet marked, from 1
  std::size_t lastBegun_ = 0;
};

}  // namespace

std::string readJournal(std::string_view text, Journal& out) {
  out = Journal();
  // The reserved room not yet written: zero bytes to the end.
  const std::size_t filler = text.find('\0');
  const bool stoppedEarly = filler != std::string_view::npos;
  if (stoppedEarly) {
    // The room is filled from the front, so nothing but zero bytes may follow the first of them.
    if (text.find_first_not_of('\0', filler) != std::string_view::npos)
      return "it holds other bytes after its end (changed)";
    text = text.substr(0, filler);
  }
  // A run stopped before its first line was whole renamed nothing.
  if (text.size() <= kFirstLine.size() && kFirstLine.substr(0, text.size()) == text &&
      (text.empty() || stoppedEarly))
    return "";
  // The tab makes the number match whole: a line that starts with "journal 20" begins with
  // kFirstLine, yet not with kFirstLine and a tab, so it counts as another version.
  if (text.rfind(kAnyVersion, 0) == 0 && text.rfind(std::string(kFirstLine) + '\t', 0) != 0)
    return "it is a journal of another version of nmguard-check, which that version undoes";
  if (text.rfind(std::string(kFirstLine) + '\t', 0) != 0)
    return "it is not a journal of nmguard-check renames";
  RecordReader reader(out);
  std::string previous;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    ++number;
    const std::string where = "line " + std::to_string(number);
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // A line cut short was never written whole, so nothing that follows
      // it in a run happened: its rename, if it is a begun mark, did not.
      if (reader.planned() || stoppedEarly) break;
      return "it ends inside " + where + " (cut short)";
    }
    const std::string_view whole = text.substr(start, end - start);
    start = end + 1;
    const std::size_t tab = whole.rfind('\t');
    if (tab == std::string_view::npos) return where + " has no checksum (changed)";
    const std::string_view content = whole.substr(0, tab);
    const std::string sum = hex8(crc32(previous, content));
    if (whole.substr(tab + 1) != sum)
      return where + " does not match its checksum (changed, or a line before it left out)";
    previous = sum;
    const std::string wrong = reader.take(number, content);
    if (!wrong.empty()) return where + wrong;
  }
  // Zero bytes after part of a plan mean that the run stopped before renaming, so the steps read
  // so far are dropped and planWritten stays false. Without them the text itself was cut, which is
  // an error.
  if (!reader.planned()) {
    if (!stoppedEarly) return "it ends before its plan does (cut short)";
    out = Journal();
    return "";
  }
  out.planWritten = true;
  return "";
}

}  // namespace nmguard
