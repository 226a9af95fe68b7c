// The command nmguard-check names for a tree, run as a user runs it: its
// image is the one whose size was predicted, whatever left entries out of
// the check; and where the report says the writer stops, it stops, and the
// command named instead builds the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "json_reader.h"
#include "writer_tools.h"

namespace writertest {
namespace {

using e2e::TempTree;
using testjson::JsonValue;

// Returns the string member `key` of `object`, or nothing.
std::optional<std::string> stringMember(const JsonValue& object, const char* key) {
  const JsonValue* v = object.get(key);
  return v != nullptr ? v->asString() : std::nullopt;
}

// Both are required even for a case that runs one of them: which writer a command names depends on
// the case's formats and options.
bool writersInstalled() {
  return !findInPath("xorriso").empty() && !findInPath("genisoimage").empty();
}

// Makes 40 files of 100 KiB (50 sectors each) under `rel`: what an
// exclusion leaves out is then far more than the estimate's margin.
void bulk(const TempTree& tree, const std::string& rel) {
  // 40 files of 50 sectors make 2000 sectors a call, beside which a 1 % allowance is small.
  tree.dir(rel);
  for (int i = 0; i < 40; ++i)
    tree.file(rel + "/f" + std::to_string(i), 100 * 1024);
}

// One row of the size test. The build function fills an empty tree, and args go to nmguard-check
// ahead of the media and format options that the test appends.
struct OptionCase {
  const char* label;
  std::function<void(const TempTree&)> build;
  std::vector<std::string> args;
  bool sparse = false;  // needs a file system that keeps sparse files
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.label;
}

class NamedCommandTest : public ::testing::TestWithParam<OptionCase> {};

// The report gives a command and a predicted sector count; the same command is then measured with
// commandImageSectors and the two counts are compared.
TEST_P(NamedCommandTest, BuildsTheImageWhoseSizeWasPredicted) {
  if (!writersInstalled()) GTEST_SKIP() << "xorriso and genisoimage are needed";
  const OptionCase& c = GetParam();
  TempTree work;
  // The tree is made from work's root and must be declared after it: locals are destroyed in
  // reverse order, so work outlives the tree.
  TempTree tree(work.root());
  // This has to come before the build step, which would otherwise write the whole of a 5 GiB file.
  if (c.sparse && !keepsSparseFiles(tree.root()))
    GTEST_SKIP() << "the file system does not keep sparse files";
  c.build(tree);
  // Without --writer, the cases further down expect xorriso for formats without udf and
  // genisoimage for those with it, so these two lists exercise both writers on the same tree.
  for (const char* formats : {"iso9660-3,joliet,rockridge", "iso9660-2,joliet,udf"}) {
    SCOPED_TRACE(formats);
    // A fresh copy for each round, since the format option is appended to it; the shared case is
    // const.
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--media", "bd50", "--format", formats});
    const std::optional<CheckJsonRun> run = runCheckJson(args, tree.root());
    // With no report there is nothing to compare. Going on, where an ASSERT would end the test,
    // still lets the other format list run.
    if (!run) continue;
    const JsonValue* image = run->tree->get("image");
    ASSERT_NE(image, nullptr);
    const std::optional<std::string> command = stringMember(*image, "command");
    ASSERT_TRUE(command);
    const JsonValue* builds = image->get("builds");
    ASSERT_TRUE(builds != nullptr && builds->type == JsonValue::Type::Bool && builds->boolean)
        << *command;
    const std::uint64_t estimate = unsignedMember(*image, "sectors");
    const std::optional<std::uint64_t> actual = commandImageSectors(*command);
    if (!actual) continue;
    // The writer is read from the command itself, not inferred from the formats. The division
    // below rounds down: an image of 4250 sectors allows 42 over, one under 100 sectors allows
    // none.
    const bool xorriso = command->rfind("xorriso", 0) == 0;
    // Exact for xorriso; genisoimage's own naming is estimated from above.
    const std::uint64_t allowedOver = xorriso ? 0 : *actual / 100;
    // For xorriso the two bounds meet, so the estimate must be equal. For a genisoimage image of
    // 4200 sectors, 4200 to 4242 passes and 4199 fails.
    EXPECT_GE(estimate, *actual) << *command << ": the estimate is below the image";
    EXPECT_LE(estimate, *actual + allowedOver) << *command << ": the estimate is far over";
    std::printf("%-28s %-28s writer %7llu estimate %7llu\n", c.label, formats,
                static_cast<unsigned long long>(*actual),
                static_cast<unsigned long long>(estimate));
  }
}

const OptionCase kOptionCases[] = {
    {"exclude by name",
     [](const TempTree& t) {
       // Of 6000 sectors, 4000 lie in directories named cache, one at the top and one nested.
       // Should report and command disagree about either, the counts would part by 2000 sectors,
       // far past the allowance.
       bulk(t, "keep");
       bulk(t, "cache");
       bulk(t, "keep/cache");
     },
     {"--exclude", "cache"}},
    {"exclude by path",
     [](const TempTree& t) {
       // Both directories are called b but have different parents. A command that matched on the
       // last part alone would lose x/b too, and its image would be 2000 sectors short of the
       // estimate.
       t.dir("a");
       bulk(t, "a/b");
       t.dir("x");
       bulk(t, "x/b");
     },
     {"--exclude", "a/b"}},
    {"exclude by path with a wildcard",
     [](const TempTree& t) {
       // Besides two nested directories there is a b at the top, with no parent inside the tree.
       // Report and command must agree on whether the pattern reaches it.
       t.dir("a");
       bulk(t, "a/b");
       t.dir("x");
       bulk(t, "x/b");
       bulk(t, "b");
     },
     {"--exclude", "*/b"}},
    {"exclude a file pattern",
     [](const TempTree& t) {
       // Matching and other files share one directory, so the pattern has to be applied file by
       // file: 2000 sectors on each side.
       bulk(t, "d");
       for (int i = 0; i < 40; ++i)
         t.file("d/t" + std::to_string(i) + ".tmp", 100 * 1024);
     },
     {"--exclude", "*.tmp"}},
    {"skip hidden",
     [](const TempTree& t) {
       // A hidden directory and a hidden file are both present. The file alone is 150 sectors,
       // enough to show if one side handled only directories.
       bulk(t, ".cache");
       bulk(t, "seen");
       t.file(".profile", 300 * 1024);
     },
     {"--skip-hidden"}},
    {"follow links",
     [](const TempTree& t) {
       // The target is the first argument of symlink. One link leads to a directory and the other
       // to a file, so both kinds are covered.
       bulk(t, "data");
       t.symlink("data", "again");
       t.symlink("data/f1", "one");
     },
     {"--follow-links"}},
    {"a file of 4 GiB",
     [](const TempTree& t) {
       // The shift is done in 64 bits because 5 << 30 overflows an int. The result is 5368709120
       // bytes, more than a 32-bit size field can hold.
       t.file("big.bin", std::int64_t{5} << 30);
       t.file("small.txt", 10);
     },
     {},
     true},
};

INSTANTIATE_TEST_SUITE_P(Options, NamedCommandTest, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names and
                           // needs them to be distinct, so new labels must still differ once
                           // testName has converted them.
                           return testName(info.param.label);
                         });

// One row of the refusal test. A row with an empty cause expects a build, which guards against
// reporting a stop that the writer does not make.
struct AbortCase {
  const char* label;
  std::function<void(const TempTree&)> build;
  std::vector<std::string> args;
  const char* cause;    // the one cause; empty when the image builds
  bool curedByOptions;  // a command that builds it is named
  // Besides requiring a suitable file system, this makes the test size a command that should build
  // instead of running it in full.
  bool sparse = false;
};

void PrintTo(const AbortCase& c, std::ostream* os) {
  *os << c.label;
}

class WriterAbortTest : public ::testing::TestWithParam<AbortCase> {};

// Three claims of the report are checked, first against the row and then against the writer:
// whether the image builds, why not, and which command builds it instead.
TEST_P(WriterAbortTest, ReportedAsTheWriterDoesIt) {
  if (!writersInstalled()) GTEST_SKIP() << "xorriso and genisoimage are needed";
  const AbortCase& c = GetParam();
  TempTree work;
  TempTree tree(work.root());
  if (c.sparse && !keepsSparseFiles(tree.root()))
    GTEST_SKIP() << "the file system does not keep sparse files";
  c.build(tree);
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--media", "bd50"});
  const std::optional<CheckJsonRun> run = runCheckJson(args, tree.root());
  ASSERT_TRUE(run);
  const JsonValue* image = run->tree->get("image");
  ASSERT_NE(image, nullptr);
  const std::optional<std::string> command = stringMember(*image, "command");
  ASSERT_TRUE(command);
  const bool refused = *c.cause != '\0';
  const JsonValue* built = image->get("builds");
  ASSERT_TRUE(built != nullptr && built->type == JsonValue::Type::Bool);
  // EXPECT, not ASSERT: after a mismatch the command is still run, which shows whether the report
  // or the row agrees with the writer.
  EXPECT_EQ(built->boolean, !refused) << *command;
  if (refused) {
    EXPECT_EQ(run->status, 1);
    const JsonValue* causes = image->get("causes");
    ASSERT_TRUE(causes != nullptr && causes->type == JsonValue::Type::Array);
    // This must stop the test on a mismatch, because the first item is indexed next. It also
    // rejects a second cause reported beside the right one.
    ASSERT_EQ(causes->items.size(), 1U) << *command;
    EXPECT_EQ(stringMember(causes->items[0], "cause"), std::string(c.cause));
  }
  // The command as named, run in full, writing its image: genisoimage's
  // -print-size passes a name it then refuses to write. A tree with a file
  // of 4 GiB, which would be written whole, is only sized.
  const auto builds = [&c](const std::string& cmd) {
    if (c.sparse) return commandImageSectors(cmd).has_value();
    // A new directory for each run, so that the output of one command is not there when the next
    // starts.
    TempTree out;
    return runCommandIn(cmd, out.root()) == 0;
  };
  // A refused command is run in full even for a sparse case, since the writer is expected to stop
  // with a non-zero status.
  if (refused) {
    TempTree out;
    EXPECT_NE(runCommandIn(*command, out.root()), 0) << *command;
  } else {
    EXPECT_TRUE(builds(*command)) << *command;
  }
  const std::optional<std::string> instead = stringMember(*image, "builds_instead");
  // Checked both ways: a missing alternative fails, and so does one named for a tree that builds
  // or that the row marks as having none.
  EXPECT_EQ(instead.has_value(), refused && c.curedByOptions);
  if (instead) {
    EXPECT_TRUE(builds(*instead)) << *instead;
  }
}

// Two names of 70 characters that are equal in their first 64, and
// differ before 103.
void sameJolietNames(const TempTree& t) {
  // Each name is 75 characters long and the digit is the 71st, so a cut at 64 leaves two equal
  // names while a limit of 103 keeps them apart.
  t.file(std::string(70, 'n') + "1.txt");
  t.file(std::string(70, 'n') + "2.txt");
}

// Two names of 110 characters equal in their first 103.
void sameLongJolietNames(const TempTree& t) {
  // Here the digit is the 111th of 115 characters, so even the longer limit of 103 cuts it off.
  t.file(std::string(110, 'n') + "1.txt");
  t.file(std::string(110, 'n') + "2.txt");
}

// Rows that use this need the sparse flag set, or the file could be written out whole.
void largeFile(const TempTree& t) {
  t.file("big.bin", std::int64_t{5} << 30);
}

// Several trees recur with another writer or format, so that the outcome is tied to that choice
// and not to the tree alone.
const AbortCase kAbortCases[] = {
    {"genisoimage, Joliet names equal once cut",
     sameJolietNames,
     {"--format", "joliet,udf"},
     "same_joliet_name",
     true},
    {"genisoimage, long Joliet names equal once cut",
     sameLongJolietNames,
     {"--writer", "genisoimage", "--format", "joliet-long"},
     "same_joliet_name",
     true},
    {"genisoimage with UDF, long Joliet names equal once cut",
     sameLongJolietNames,
     {"--format", "joliet-long,udf"},
     "same_joliet_name",
     false},
    {"xorriso numbers Joliet names equal once cut",
     sameJolietNames,
     {"--format", "joliet"},
     "",
     false},
    {"genisoimage, a name that is not UTF-8",
     [](const TempTree& t) { t.file("caf\xE9-menu.txt"); },
     {"--format", "joliet,udf"},
     "undecodable_name",
     false},
    {"genisoimage cuts a name that ends within a character",
     [](const TempTree& t) { t.file("menu\xC3"); },
     {"--format", "joliet,udf"},
     "",
     false},
    {"xorriso replaces a byte that is not UTF-8",
     [](const TempTree& t) { t.file("caf\xE9-menu.txt"); },
     {"--format", "joliet"},
     "",
     false},
    {"genisoimage, a character past U+FFFF where another name begins alike",
     [](const TempTree& t) {
       // After the shared e, one name has a four-byte UTF-8 character where the other has x, so
       // comparing them reaches it. In such literals a hex escape takes in any hex digits that
       // follow; x is not one, so it ends there.
       t.file("e\xF0\x9F\x98\x80x.txt");
       t.file("ex.txt");
     },
     {"--writer", "genisoimage", "--format", "joliet"},
     "wide_character_compared",
     true},
    {"genisoimage with UDF, a character past U+FFFF at the start",
     [](const TempTree& t) {
       // The names differ from their first character, so the comparison meets the wide one at
       // once, with no common beginning.
       t.file("\xF0\x9F\x98\x80 party.txt");
       t.file("plain.txt");
     },
     {"--format", "udf"},
     "wide_character_compared",
     false},
    {"genisoimage, a character past U+FFFF where the other name ends before it",
     [](const TempTree& t) {
       // The second name ends after the shared e, which settles the order before the wide
       // character is looked at.
       t.file("e\xF0\x9F\x98\x80x");
       t.file("e");
     },
     {"--writer", "genisoimage", "--format", "joliet"},
     "",
     false},
    {"xorriso replaces a character past U+FFFF",
     [](const TempTree& t) {
       t.file("e\xF0\x9F\x98\x80x.txt");
       t.file("ex.txt");
     },
     {"--format", "joliet"},
     "",
     false},
    {"xorriso below level 3, a file of 4 GiB",
     largeFile,
     {"--format", "iso9660-2,joliet"},
     "large_file",
     true,
     true},
    {"xorriso at level 3, a file of 4 GiB",
     largeFile,
     {"--format", "iso9660-3,joliet"},
     "",
     false,
     true},
    {"genisoimage without UDF, a file of 4 GiB",
     largeFile,
     {"--writer", "genisoimage", "--format", "iso9660-3,joliet"},
     "large_file",
     true,
     true},
    {"genisoimage with UDF, a file of 4 GiB",
     largeFile,
     {"--format", "iso9660-3,udf"},
     "",
     false,
     true},
};

// genisoimage -f with Rock Ridge follows a link to a directory above it
// until the system stops resolving the path, and writes a tree that goes on
// as deep: the image is reported as not built, and xorriso, which records
// the directory once more, named instead. Without Rock Ridge it leaves the
// link out ("Already cached directory seen") and builds the image.
TEST(WriterLinkLoopTest, GenisoimageFollowsALinkUpwardWithoutEndBesideRockRidge) {
  if (!writersInstalled()) GTEST_SKIP() << "xorriso and genisoimage are needed";
  TempTree work;
  TempTree tree(work.root());
  tree.dir("a");
  tree.file("a/f.txt", 10);
  // The link's target is resolved from a, so it leads to the tree's root, and a/up/a/up names the
  // same link again.
  tree.symlink("..", "a/up");
  const struct {
    const char* formats;
    bool builds;
    const char* writerSays;  // on its standard error
  } cases[] = {
      {"joliet,rockridge", false, "a/up/a/up/a/up/a/up/a/up/a/up/a/up/a/up/a/up/a/up"},
      {"joliet", true, "Already cached directory seen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formats);
    const std::vector<std::string> args = {
        "--writer", "genisoimage", "--follow-links", "--format", c.formats, "--media", "bd50"};
    const std::optional<CheckJsonRun> run = runCheckJson(args, tree.root());
    ASSERT_TRUE(run);
    const JsonValue* image = run->tree->get("image");
    ASSERT_NE(image, nullptr);
    const JsonValue* built = image->get("builds");
    ASSERT_TRUE(built != nullptr && built->type == JsonValue::Type::Bool);
    EXPECT_EQ(built->boolean, c.builds);
    const JsonValue* causes = image->get("causes");
    ASSERT_TRUE(causes != nullptr && causes->type == JsonValue::Type::Array);
    // The array must be present even when the image builds, and is then empty. ASSERT protects the
    // indexing below.
    ASSERT_EQ(causes->items.size(), c.builds ? 0U : 1U);
    if (!c.builds) {
      EXPECT_EQ(run->status, 1);
      EXPECT_EQ(stringMember(causes->items[0], "cause"), std::string("link_loop"));
    }
    const std::optional<std::string> command = stringMember(*image, "command");
    ASSERT_TRUE(command);
    TempTree out;
    std::string writtenImage;
    const e2e::RunResult written = runNamedCommand(*command, out.root(), writtenImage);
    // For the endless link the test goes by this message and leaves the exit status unchecked; the
    // repeated a/up shows how deep the writer went.
    EXPECT_NE(written.err.find(c.writerSays), std::string::npos) << *command << "\n" << written.err;
    if (c.builds) {
      EXPECT_EQ(written.status, 0) << *command << "\n" << written.err;
      continue;
    }
    const std::optional<std::string> instead = stringMember(*image, "builds_instead");
    ASSERT_TRUE(instead);
    // The trailing space makes the match cover the whole program name.
    EXPECT_EQ(instead->rfind("xorriso ", 0), 0U) << *instead;
    EXPECT_TRUE(commandImageSectors(*instead).has_value()) << *instead;
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, WriterAbortTest, ::testing::ValuesIn(kAbortCases),
                         [](const ::testing::TestParamInfo<AbortCase>& info) {
                           return testName(info.param.label);
                         });

}  // namespace
}  // namespace writertest

// The program has its own main, so it must not take GoogleTest's ready-made one; the result of
// runWriterTests becomes the exit status.
int main(int argc, char** argv) {
  return writertest::runWriterTests(argc, argv);
}
