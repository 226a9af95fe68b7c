// The findings of one walk over every format, as checkTree stores them and
// FindingRunCursor reads them back, against the format rules applied to each
// entry on its own: the same findings, in path order, for any selection of
// formats and any number of threads. The walk shares work between formats
// (name rules, clash lists); a selection without the format it shares with
// must find the same.
#include "check/engine/tree_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "check/engine/path_order.h"
#include "rules/disc_formats.h"
#include "rules/iso9660.h"
#include "rules/media.h"
#include "rules/writers.h"
#include "temp_dir.h"

namespace nmguard {
namespace {

namespace fs = std::filesystem;

// A fixture directory of the test's own.
class TempDir : public testing_support::TempDir {
 public:
  TempDir() : testing_support::TempDir("nmguard-tree") {}
};

void makeFile(const std::string& path, std::uint64_t size = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  // Sparse: a file past 4 GiB costs no disk.
  if (size > 0) {
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << path;
  }
  ::close(fd);
}

void makeDir(const std::string& path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

// A tree with something for every shortcut the walk takes: clash groups
// in every format, names that only Joliet (not Joliet-long) cuts into a
// clash, 255-byte names that UDF cuts into a clash, a file past 4 GiB
// (levels 1 and 2 refuse it, level 3 does not), directories past eight
// levels, a path past 255 characters, and names Windows cannot open.
void buildTree(const std::string& root) {
  const std::string n66(66, 'n');
  const std::string x254(254, 'x');
  for (const char* name : {"README.TXT", "Readme.txt", "readme.txt", "a.b.c", "what?.txt", "x;1",
                           "Gr\xC3\xB6\xC3\x9F"
                           "e.txt",
                           "GR\xC3\x96\xC3\x9F"
                           "E.TXT",
                           "d", "d.txt", "d-1", "plain.txt", "aux.txt", "x<y", "trail."})
    makeFile(root + "/" + std::string(name));
  // In a directory of their own, where no longer name is.
  makeDir(root + "/cut");
  makeFile(root + "/cut/" + n66 + "1.txt");
  makeFile(root + "/cut/" + n66 + "2.txt");
  makeFile(root + "/" + x254 + "1");
  makeFile(root + "/" + x254 + "2");
  makeFile(root + "/big.iso", (std::uint64_t{1} << 32) + 1);
  makeDir(root + "/D");
  makeFile(root + "/D/x");
  makeFile(root + "/D/X");
  makeDir(root + "/sub dir");
  makeFile(root + "/sub dir/file one.txt");
  std::string deep = root;
  for (int level = 2; level <= 10; ++level) {
    deep += "/level_" + std::to_string(level) + std::string(30, 'L');
    makeDir(deep);
  }
  makeFile(deep + "/end.txt");
}

// One finding in words, whatever stored it: what the comparison compares.
std::string describe(std::string_view format, const std::string& path, FindingKind kind, int part,
                     int unit, std::uint64_t a, std::uint64_t b, std::uint64_t c, bool invalidByte,
                     const std::string& other) {
  return std::string(format) + " " + path + " kind " + std::to_string(static_cast<int>(kind)) +
         " part " + std::to_string(part) + " unit " + std::to_string(unit) + " " +
         std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(c) +
         (invalidByte ? " byte" : "") + (other.empty() ? "" : " other " + other);
}

// The findings of `format` on the tree at `root`, entry by entry from the
// rules alone, sorted by path.
std::vector<std::string> expectedFindings(const std::string& root, DiscFormat format,
                                          const ImagePlan& plan) {
  const Writer writer = plan.writer;
  const bool multiExtent = plan.multiExtentFiles();
  const bool jolietPathLimit = limitsJolietPath(plan.writer);
  std::vector<std::pair<std::string, std::vector<std::string>>> byPath;
  // (path below the root, level of the directory holding it)
  std::vector<std::pair<std::string, std::uint64_t>> pending = {{"", 1}};
  while (!pending.empty()) {
    const auto [dir, level] = pending.back();
    pending.pop_back();
    // The walk's listing order: files, then subdirectories, each in byte order.
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    for (const fs::directory_entry& e : fs::directory_iterator(root + "/" + dir)) {
      const std::string name = e.path().filename().string();
      (e.is_directory() ? dirs : files).push_back(name);
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    std::vector<DirectoryEntryName> entries;
    for (const std::string& n : files)
      entries.push_back({EntryKind::FileEntry, n});
    for (const std::string& n : dirs)
      entries.push_back({EntryKind::DirectoryEntry, n});
    const auto clashes = findClashes(writer, format, entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const DirectoryEntryName& e = entries[i];
      const std::string name(e.name);
      const std::string path = dir.empty() ? name : dir + "/" + name;
      const bool isDirectory = e.kind == EntryKind::DirectoryEntry;
      std::vector<Finding> found = checkEntryName(format, e.kind, name);
      DecodedName decoded;
      decodeName(name, decoded);
      appendWriterNameFindings(writer, format, e.kind, decoded, found);
      if (auto f = checkWindowsName(format, name)) found.push_back(*f);
      if (isDirectory) {
        if (auto f = checkDepth(format, level + 1)) found.push_back(*f);
        pending.emplace_back(path, level + 1);
      }
      // Below a directory left out of the Joliet tree, that directory's
      // finding stands for every path.
      const bool inLeftOutDirectory =
          format == DiscFormat::Joliet && !dir.empty() &&
          checkPathLength(format, EntryKind::DirectoryEntry, dir).has_value();
      // genisoimage, which writes the image with UDF, has no Joliet path
      // limit.
      const bool pathLimit = format != DiscFormat::Joliet || jolietPathLimit;
      if (auto f = checkPathLength(format, e.kind, path); f && !inLeftOutDirectory && pathLimit)
        found.push_back(*f);
      if (!isDirectory) {
        if (auto f = checkFileSize(format, fs::file_size(root + "/" + path), multiExtent,
                                   largestOneExtentFile(plan.writer)))
          found.push_back(*f);
      }
      for (const auto& [index, f] : clashes) {
        if (index == i) found.push_back(f);
      }
      std::vector<std::string> lines;
      for (const Finding& f : found) {
        const bool character = f.kind == FindingKind::CharacterNotAllowed;
        const bool clash = f.kind == FindingKind::Clash;
        const bool windows = f.kind == FindingKind::WindowsName;
        lines.push_back(describe(
            formatName(format), path + (isDirectory ? "/" : ""), f.kind, static_cast<int>(f.part),
            static_cast<int>(f.unit), character || windows ? f.character : (clash ? 0 : f.length),
            character ? f.offset : (clash ? 0 : f.limit), character ? f.count : 0,
            character && f.invalidByte, clash ? std::string(entries[f.other].name) : ""));
      }
      byPath.emplace_back(path, std::move(lines));
    }
  }
  std::sort(byPath.begin(), byPath.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [path, lines] : byPath)
    out.insert(out.end(), lines.begin(), lines.end());
  return out;
}

// The findings of `format` as the walk stored them, read back `maxCount` at
// a time.
std::vector<std::string> storedFindings(const CheckedTree& tree, DiscFormat format,
                                        std::size_t maxCount) {
  std::vector<std::string> out;
  FindingRunCursor cursor(tree, format);
  FindingRun run;
  StoredFinding f;
  while (cursor.next(run, maxCount)) {
    EXPECT_GT(run.count, 0U);
    std::size_t count = 0;
    std::uint64_t entryAtMax = 0;
    for (std::size_t offset = run.begin; offset < run.end; ++count) {
      offset = readFinding(run.directory->findingsOf(format), offset, f);
      // Past maxCount only to keep the last entry's findings together.
      if (count + 1 == maxCount) entryAtMax = f.entry;
      if (count >= maxCount) {
        EXPECT_EQ(f.entry, entryAtMax) << "a run split past its entry";
      }
      const bool clash = f.kind == FindingKind::Clash;
      const bool character = f.kind == FindingKind::CharacterNotAllowed;
      out.push_back(describe(
          formatName(format),
          run.directory->pathOf(f.entry) + (run.directory->isDirectory[f.entry] ? "/" : ""), f.kind,
          static_cast<int>(f.part), static_cast<int>(f.unit), clash ? 0 : f.length,
          clash ? 0 : f.limit, character ? f.aux : 0, f.invalidByte,
          clash ? std::string(run.directory->nameOf(f.aux)) : ""));
    }
    EXPECT_EQ(count, run.count);
  }
  return out;
}

TEST(TreeCheck, EveryFormatSelectionFindsWhatTheRulesFind) {
  TempDir dir;
  ASSERT_FALSE(dir.root().empty());
  buildTree(dir.root());
  using F = DiscFormat;
  const std::vector<std::vector<DiscFormat>> selections = {
      {std::begin(kAllDiscFormats), std::end(kAllDiscFormats)},
      {F::Iso9660Level3},
      {F::Iso9660Level2, F::Iso9660Level3},
      {F::Iso9660Level1, F::Iso9660Level3},
      {F::JolietLong},
      {F::Joliet, F::JolietLong},
      {F::Udf, F::RockRidge},
  };
  for (const std::vector<DiscFormat>& formats : selections) {
    const ImagePlan plan = imagePlanFor(formats);
    std::string label;
    for (const DiscFormat f : formats)
      label += std::string(formatName(f)) + " ";
    for (const std::size_t threads : {1, 3}) {
      const CheckedTree tree = checkTree(dir.root(), true, threads, formats);
      ASSERT_TRUE(tree.complete()) << "case: " << label;
      std::size_t selectionFindings = 0;
      for (const DiscFormat format : formats) {
        const std::vector<std::string> expected = expectedFindings(dir.root(), format, plan);
        selectionFindings += expected.size();
        EXPECT_EQ(tree.findingCounts[static_cast<std::size_t>(format)], expected.size())
            << "case: " << label << "on " << threads << " threads, " << formatName(format);
        for (const std::size_t maxCount : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
          EXPECT_EQ(storedFindings(tree, format, maxCount), expected)
              << "case: " << label << "on " << threads << " threads, " << formatName(format)
              << ", runs of at most " << maxCount;
        }
      }
      EXPECT_GT(selectionFindings, 0U) << "case: " << label << "- the tree must have findings";
    }
  }
}

// A file with several names is stored once, so it is one large file
// whether the walk meets its names or a followed link leads to them; just
// under 4 GiB it is large for a writer whose extents stop one byte short.
TEST(TreeCheck, FileWithSeveralNamesIsLargeOnce) {
  const std::uint64_t justUnder4GiB = (std::uint64_t{1} << 32) - 1;
  struct Case {
    const char* name;
    bool throughLink;
    Writer writer;
    std::uint64_t largeFiles;
  };
  const Case cases[] = {
      {"walked, genisoimage", false, Writer::Genisoimage, 1},
      {"through a link, genisoimage", true, Writer::Genisoimage, 1},
      {"walked, xorriso", false, Writer::Xorriso, 0},
      {"through a link, xorriso", true, Writer::Xorriso, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_FALSE(dir.root().empty());
    const std::string data = dir.root() + "/data";
    const std::string tree = dir.root() + "/tree";
    makeDir(data);
    makeDir(tree);
    makeFile(data + "/one", justUnder4GiB);
    ASSERT_EQ(::link((data + "/one").c_str(), (data + "/two").c_str()), 0) << c.name;
    if (c.throughLink) {
      ASSERT_EQ(::symlink("../data", (tree + "/data").c_str()), 0) << c.name;
    }
    TreeSelection selection;
    selection.followLinks = true;
    const CheckedTree checked =
        checkTree(c.throughLink ? tree : dir.root(), true, 1,
                  {DiscFormat::Iso9660Level3, DiscFormat::Udf}, c.writer, selection);
    ASSERT_TRUE(checked.complete()) << "case: " << c.name;
    EXPECT_EQ(checked.largeFiles, c.largeFiles) << "case: " << c.name;
    EXPECT_EQ(checked.bytes, justUnder4GiB) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace nmguard
