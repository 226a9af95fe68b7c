// Each medium at its capacity: a tree of sparse files whose estimate is
// exactly the medium's capacity (the largest that fits) and the same tree a
// sector larger. The built nmguard-check must say the first fits (exit 0) and
// the second does not (exit 1); and its estimate of both must be within 1 %
// or 64 sectors, whichever is larger, of the image xorriso would build,
// plain, with Joliet and with Rock Ridge. Skipped without xorriso, or when the
// temporary directory's file system does not keep sparse files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "json_reader.h"
#include "rules/media.h"
#include "writer_tools.h"

namespace writertest {
namespace {

using testjson::JsonValue;

constexpr std::uint64_t kSector = 2048;

// The largest whole number of sectors in a file of at most 4 GiB - 1 bytes, the
// most one ISO 9660 extent holds (ECMA-119 9.1.4): larger files need
// -iso-level 3 and more than one extent, which these trees do not test.
constexpr std::uint64_t kMaxFileSectors = 0xFFFFFFFFU / kSector;

// The media and their capacities as the manual page gives them.
struct MediumCase {
  const char* name;
  std::uint64_t capacity;
};
constexpr MediumCase kMedia[] = {
    {"cd74", 333000},  {"cd80", 360000},   {"dvd5", 2295104},
    {"dvd9", 4173824}, {"bd25", 12219392}, {"bd50", 24438784},
};

bool setSize(const std::string& path, std::int64_t size) {
  return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

// The command's estimate with `format` against the image xorriso builds with
// `options`.
void expectNearImage(const std::string& xorriso, const std::string& tree, const MediumCase& m,
                     const char* format, const std::vector<std::string>& options,
                     const std::string& what) {
  const std::optional<CheckJsonRun> run =
      runCheckJson({"--format", format, "--media", m.name}, tree);
  ASSERT_TRUE(run) << what;
  const JsonValue* medium = onlyMedium(*run);
  ASSERT_NE(medium, nullptr) << what;
  const std::uint64_t estimate = unsignedMember(*medium, "needed_sectors");
  const std::optional<std::uint64_t> image = xorrisoImageSectors(xorriso, options, tree);
  ASSERT_TRUE(image) << what;
  const std::uint64_t tolerance = std::max<std::uint64_t>(64, *image / 100);
  const std::uint64_t difference = *image > estimate ? *image - estimate : estimate - *image;
  EXPECT_LE(difference, tolerance)
      << what << ", format " << format << ": image " << *image << ", estimate " << estimate;
  std::printf("%-5s %-12s %-6s image %9llu  estimate %9llu  difference %+lld\n", m.name,
              what.c_str(), options.empty() ? "plain" : options[0].c_str(),
              static_cast<unsigned long long>(*image), static_cast<unsigned long long>(estimate),
              static_cast<long long>(estimate) - static_cast<long long>(*image));
}

// The fit of a tree to one medium, with iso9660-1, whose rules the names
// F01.BIN and so on all pass, so that the size alone decides.
void expectFit(const std::string& tree, const MediumCase& m, std::uint64_t needed, bool fits,
               const std::string& what) {
  const std::optional<CheckJsonRun> run =
      runCheckJson({"--format", "iso9660-1", "--media", m.name}, tree);
  ASSERT_TRUE(run) << what;
  const JsonValue* medium = onlyMedium(*run);
  ASSERT_NE(medium, nullptr) << what;
  const JsonValue* findings = run->tree->get("findings");
  EXPECT_TRUE(findings != nullptr && findings->items.empty()) << what << ": findings on F*.BIN";
  EXPECT_EQ(medium->get("medium")->asString(), std::string(m.name)) << what;
  EXPECT_EQ(unsignedMember(*medium, "capacity_sectors"), m.capacity) << what;
  EXPECT_EQ(unsignedMember(*medium, "needed_sectors"), needed) << what;
  const JsonValue* left = medium->get("left_sectors");
  EXPECT_TRUE(left != nullptr && left->asSigned() == static_cast<std::int64_t>(m.capacity) -
                                                         static_cast<std::int64_t>(needed))
      << what;
  const JsonValue* fitsMember = medium->get("fits");
  ASSERT_TRUE(fitsMember != nullptr && fitsMember->type == JsonValue::Type::Bool) << what;
  EXPECT_EQ(fitsMember->boolean, fits) << what;
  EXPECT_EQ(run->status, fits ? 0 : 1) << what;
}

void PrintTo(const MediumCase& m, std::ostream* os) {
  *os << m.name;
}

class MediaCapacityTest : public ::testing::TestWithParam<MediumCase> {};

TEST_P(MediaCapacityTest, FitsAtItsCapacityAndNotASectorOver) {
  const MediumCase& m = GetParam();
  const std::string xorriso = findInPath("xorriso");
  if (xorriso.empty()) GTEST_SKIP() << "xorriso is not installed";
  e2e::TempTree tree;
  if (!keepsSparseFiles(tree.root()))
    GTEST_SKIP() << "the file system of " << tree.root() << " does not keep sparse files";

  // Files of whole sectors adding up to a little under the capacity, none
  // near the extent limit, so that the last can take what is missing.
  const std::uint64_t wanted = m.capacity - 1000;
  const std::uint64_t count = wanted / (kMaxFileSectors - 2000) + 1;
  std::vector<std::string> files;
  for (std::uint64_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%02llu.BIN", static_cast<unsigned long long>(i + 1));
    files.push_back(name);
    const std::uint64_t sectors =
        i + 1 < count ? wanted / count : wanted - (count - 1) * (wanted / count);
    tree.file(name, static_cast<std::int64_t>(sectors * kSector));
  }
  const std::string last = tree.path(files.back());
  struct stat st {};
  ASSERT_EQ(stat(last.c_str(), &st), 0);
  const auto lastSize = static_cast<std::uint64_t>(st.st_size);

  // The estimate grows by a sector with each sector of a file: take what the
  // command needs for this tree and give the last file what is missing.
  const std::optional<CheckJsonRun> first =
      runCheckJson({"--format", "iso9660-1", "--media", m.name}, tree.root());
  ASSERT_TRUE(first);
  const auto needed =
      static_cast<std::int64_t>(unsignedMember(*onlyMedium(*first), "needed_sectors"));
  const std::int64_t atCapacity =
      static_cast<std::int64_t>(lastSize) +
      (static_cast<std::int64_t>(m.capacity) - needed) * static_cast<std::int64_t>(kSector);
  ASSERT_GT(atCapacity, 0) << "the estimate is far over the files' size";
  ASSERT_LE(atCapacity, static_cast<std::int64_t>(kMaxFileSectors * kSector))
      << "the estimate is far under the files' size";
  ASSERT_TRUE(setSize(last, atCapacity));
  expectFit(tree.root(), m, m.capacity, true, "at capacity");
  expectNearImage(xorriso, tree.root(), m, "iso9660-1", {}, "at capacity");
  expectNearImage(xorriso, tree.root(), m, "joliet", {"-J"}, "at capacity");
  expectNearImage(xorriso, tree.root(), m, "rockridge", {"-R"}, "at capacity");

  // One byte more starts one more sector.
  ASSERT_TRUE(setSize(last, atCapacity + 1));
  expectFit(tree.root(), m, m.capacity + 1, false, "one over");
  expectNearImage(xorriso, tree.root(), m, "iso9660-1", {}, "one over");
  expectNearImage(xorriso, tree.root(), m, "joliet", {"-J"}, "one over");
  expectNearImage(xorriso, tree.root(), m, "rockridge", {"-R"}, "one over");
}

INSTANTIATE_TEST_SUITE_P(Media, MediaCapacityTest, ::testing::ValuesIn(kMedia),
                         [](const ::testing::TestParamInfo<MediumCase>& info) {
                           return std::string(info.param.name);
                         });

// xorriso stores a file's data once however many names it has; the estimate
// must not count it again for each, or a tree of hard links is said not to
// fit a disc it fits.
TEST(HardLinks, TheirDataCountsOnceAsTheWriterStoresIt) {
  const std::string xorriso = findInPath("xorriso");
  if (xorriso.empty()) GTEST_SKIP() << "xorriso is not installed";
  e2e::TempTree tree;
  tree.dir("sub");
  tree.file("DATA.BIN", 4 << 20);  // 2,048 sectors
  tree.file("OTHER.BIN", 5000);    // 3 sectors
  for (const char* name : {"LINK1.BIN", "LINK2.BIN", "sub/LINK3.BIN"})
    ASSERT_EQ(link(tree.path("DATA.BIN").c_str(), tree.path(name).c_str()), 0) << name;
  const std::optional<CheckJsonRun> run =
      runCheckJson({"--format", "iso9660-3", "--media", "cd74"}, tree.root());
  ASSERT_TRUE(run);
  EXPECT_EQ(unsignedMember(*run->tree, "files"), 5U);
  EXPECT_EQ(unsignedMember(*run->tree, "bytes"), std::uint64_t{4 << 20} + 5000);
  EXPECT_EQ(unsignedMember(*run->tree, "file_sectors"), 2048U + 3U);
  const JsonValue* medium = onlyMedium(*run);
  ASSERT_NE(medium, nullptr);
  const std::uint64_t estimate = unsignedMember(*medium, "needed_sectors");
  const std::optional<std::uint64_t> actual =
      xorrisoImageSectors(xorriso, {"-iso-level", "3"}, tree.root());
  ASSERT_TRUE(actual);
  const std::uint64_t difference = *actual > estimate ? *actual - estimate : estimate - *actual;
  EXPECT_LE(difference, 64U) << "image " << *actual << ", estimate " << estimate;
}

}  // namespace
}  // namespace writertest
