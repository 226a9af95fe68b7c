// Fuzzes the rename plan of one directory with arbitrary names and formats:
// after the plan every name holds in every chosen format, no two names are
// equal or recorded alike, and every new name meets no other even in case.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "rules/disc_formats.h"
#include "rules/name_mending.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the formats (one bit each) and --strict; the
  // rest is names, one a line, files unless they start with '/'.
  nmguard::MendOptions options;
  for (std::size_t f = 0; f < std::size(nmguard::kAllDiscFormats); ++f) {
    if ((data[0] >> f & 1U) != 0) options.formats.push_back(nmguard::kAllDiscFormats[f]);
  }
  options.windows = (data[0] & 0x80U) != 0;
  if (options.formats.empty()) options.formats.push_back(nmguard::DiscFormat::Joliet);
  std::vector<std::string> names;
  std::vector<bool> directories;
  std::set<std::string> seen;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (std::size_t start = 0; start <= text.size() && names.size() < 64;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    start = end + 1;
    const bool directory = !name.empty() && name[0] == '/';
    if (directory) name.erase(0, 1);
    // A name as a file system gives it: one path component, not empty,
    // not . or .., at most 255 bytes, each once.
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
        !seen.insert(name).second)
      continue;
    names.push_back(name);
    directories.push_back(directory);
  }
  std::vector<nmguard::DirectoryEntryName> entries;
  for (std::size_t i = 0; i < names.size(); ++i)
    entries.push_back(
        {directories[i] ? nmguard::EntryKind::DirectoryEntry : nmguard::EntryKind::FileEntry,
         names[i]});
  const std::vector<nmguard::PlannedRename> plan =
      nmguard::planDirectoryRenames(options, entries, std::vector<bool>(names.size(), true));
  std::vector<std::string> after = names;
  std::set<std::size_t> renamed;
  std::size_t last = 0;
  for (const nmguard::PlannedRename& r : plan) {
    FUZZ_CHECK(r.entry < names.size());
    FUZZ_CHECK(renamed.empty() || r.entry > last);  // in entry order, each once
    last = r.entry;
    renamed.insert(r.entry);
    after[r.entry] = r.name;
  }
  FUZZ_CHECK(std::set<std::string>(after.begin(), after.end()).size() == after.size());
  for (const nmguard::DiscFormat format : options.formats) {
    if (format == nmguard::DiscFormat::RockRidge) continue;
    std::set<std::string> recorded;
    std::set<std::string> folded;
    const nmguard::Writer writer =
        options.writer.value_or(nmguard::writerForFormats(options.formats));
    // Kept names first, as the plan takes them, then the new ones.
    for (const bool fresh : {false, true}) {
      for (std::size_t i = 0; i < after.size(); ++i) {
        if ((renamed.count(i) != 0) != fresh) continue;
        const nmguard::EntryKind kind = entries[i].kind;
        FUZZ_CHECK(nmguard::nameHolds(options, kind, after[i]));
        FUZZ_CHECK(!after[i].empty() && after[i] != "." && after[i] != "..");
        FUZZ_CHECK(recorded.insert(nmguard::recordedName(writer, format, kind, after[i])).second);
        const bool alone = folded.insert(nmguard::clashKey(writer, format, kind, after[i])).second;
        FUZZ_CHECK(alone || !fresh);
      }
    }
  }
  return 0;
}
