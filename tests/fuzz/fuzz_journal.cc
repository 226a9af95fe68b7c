// Fuzzes the journal reader, which an undo takes from a file anyone may
// have written: whatever the bytes, it ends; a journal it accepts renames
// only one name to another within one directory below an absolute tree,
// has one state per step, and reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check/mending/journal.h"
#include "fuzz_check.h"

namespace {

bool isName(std::string_view name) {
  return !name.empty() && name != "." && name != "..";
}

// Every name of a path below the tree, and its directory part.
bool isBelow(const std::string& path, std::string& directory) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (!isName(std::string_view(path).substr(start, slash - start))) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const std::size_t last = path.rfind('/');
  directory = last == std::string::npos ? "" : path.substr(0, last);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  nmguard::Journal j;
  if (!nmguard::readJournal(text, j).empty() || !j.planWritten) return 0;
  FUZZ_CHECK(!j.tree.empty());
  FUZZ_CHECK(j.states.size() == j.steps.size());
  FUZZ_CHECK(j.renamedAs.size() == j.steps.size());
  for (const nmguard::JournalStep& s : j.steps) {
    std::string from;
    std::string to;
    FUZZ_CHECK(isBelow(s.from, from));
    FUZZ_CHECK(isBelow(s.to, to));
    FUZZ_CHECK(from == to);
    FUZZ_CHECK(s.from != s.to);
  }
  // Written again, the plan reads back the same.
  nmguard::JournalWriter w;
  nmguard::Journal again;
  FUZZ_CHECK(nmguard::readJournal(w.plan(j.tree, j.treeIdentity, j.steps), again).empty());
  FUZZ_CHECK(again.tree == j.tree && again.steps.size() == j.steps.size());
  for (std::size_t i = 0; i < j.steps.size(); ++i) {
    FUZZ_CHECK(again.steps[i].from == j.steps[i].from && again.steps[i].to == j.steps[i].to);
    FUZZ_CHECK(nmguard::identityText(again.steps[i].identity) ==
               nmguard::identityText(j.steps[i].identity));
  }
  return 0;
}
