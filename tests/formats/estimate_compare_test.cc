// The media estimate of the built nmguard-check against the writer that it
// names: for trees made at run time (a wide directory, many small files in
// a few directories, deep nesting, large sparse files, hard links and
// dot-files with long names, symbolic links, links that loop, FIFOs, sockets
// and devices) and several
// format selections, the command is run with --json (for the trees of
// symbolic links without and with --follow-links), and the writer command it gives as
// "image"."writer" is run on the same tree with -print-size. The estimate must never be below the
// writer's figure, since a tree said to fit must fit; for xorriso it must be that figure exactly,
// and for genisoimage, whose UDF part is counted with a margin, at most 1 % over it. One line per
// case shows both figures. Skipped where a writer is missing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "json_reader.h"
#include "rules/media.h"
#include "writer_tools.h"

namespace writertest {
namespace {

using testjson::JsonValue;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// The selections, from the smallest image to the largest; each without and
// with udf, which hands the image from xorriso to genisoimage.
const char* const kSelections[] = {
    "iso9660-1",
    "iso9660-2,joliet",
    "iso9660-3,joliet,rockridge",
    "iso9660-3,joliet-long,rockridge",
    "iso9660-1,udf",
    "iso9660-2,joliet,udf",
    "iso9660-3,joliet,rockridge,udf",
    "iso9660-3,joliet-long,rockridge,udf",
};

struct TreeCase {
  const char* name;
  // Makes the tree in `tree`, failing the test on an entry it cannot make.
  std::function<void(const e2e::TempTree& tree)> build;
  bool sparse = false;    // needs a file system that keeps sparse files
  bool over4GiB = false;  // holds a file of 4 GiB or more
  // Holds symbolic links: each selection also runs with --follow-links,
  // whose writer command then carries -f.
  bool links = false;
  // Links that lead round in circles: genisoimage -R follows them until
  // the system stops it, which the estimate does not describe, so only the
  // selections xorriso writes are run.
  bool loops = false;
};

std::string numbered(const char* pattern, int n) {
  char name[128];
  std::snprintf(name, sizeof name, pattern, n);
  return name;
}

void buildWide(const e2e::TempTree& tree) {
  // Names that share their first eight characters, so that level 1 has to
  // tell 3,000 of them apart in one directory.
  for (int i = 1; i <= 3000; ++i)
    tree.file(numbered("report-%04d.txt", i), (i * 997) % 20000);
}

void buildSmallFiles(const e2e::TempTree& tree) {
  for (int d = 1; d <= 20; ++d) {
    const std::string dir = numbered("album %02d", d);
    tree.dir(dir);
    for (int f = 1; f <= 30; ++f)
      tree.file(dir + "/" + numbered("photo_%03d.jpeg", f), (d * 131 + f * 977) % 9000);
  }
}

void buildNested(const e2e::TempTree& tree) {
  // Deeper than ISO 9660's eight levels: xorriso records the directories
  // below as they are.
  std::string path;
  for (int level = 1; level <= 30; ++level) {
    path += (path.empty() ? "" : "/") + numbered("level%02d", level);
    tree.dir(path);
    tree.file(path + "/" + numbered("file%02d.dat", level), level * 1000);
  }
}

void buildSparse(const e2e::TempTree& tree) {
  tree.file("three.img", 3 * kGiB);
  tree.file("five.img", 5 * kGiB);
  tree.file("cd.img", 700 * kMiB);
}

void buildSparseUnder4GiB(const e2e::TempTree& tree) {
  tree.file("three.img", 3 * kGiB);
  tree.file("cd.img", 700 * kMiB);
}

void buildLinksAndDotFiles(const e2e::TempTree& tree) {
  tree.dir("sub");
  tree.dir("sub/deeper");
  tree.dir(".config");
  tree.dir(".config/.cache");
  tree.file("data.bin", 4 * kMiB);
  tree.file("other.bin", 5000);
  for (const char* name : {"link1.bin", "sub/link2.bin", "sub/deeper/link3.bin"})
    ASSERT_EQ(link(tree.path("data.bin").c_str(), tree.path(name).c_str()), 0) << name;
  ASSERT_EQ(link(tree.path("other.bin").c_str(), tree.path(".config/other.bin").c_str()), 0);
  tree.file(".hidden", 3000);
  tree.file(".config/settings.ini", 700);
  tree.file(".config/.cache/index", 70000);
  // Names long enough for Rock Ridge's continuation areas and for the
  // Joliet limits of 64 and 103 units.
  tree.file(std::string(80, 'j') + ".txt", 100);
  tree.file("sub/" + std::string(120, 'k') + ".txt", 100);
  tree.file("sub/" + std::string(200, 'r'), 100);
  tree.dir(std::string(150, 'd'));
  tree.file(std::string(150, 'd') + "/" + std::string(240, 'n'), 2049);
}

void buildSymbolicLinks(const e2e::TempTree& tree) {
  // The tree is made inside a temporary directory of its own (see the
  // test), so its parent is the place for a file outside it.
  tree.file("../outside.bin", 70000);
  tree.dir("real");
  for (int i = 1; i <= 50; ++i)
    tree.file(numbered("real/file%02d.txt", i), i * 300);
  tree.file("kept.bin", 5000);
  tree.dir("sub");
  tree.symlink("kept.bin", "to-file");  // a file in the tree
  // A file of two names in a subdirectory, reached first through a link:
  // its data is stored once, where the walk meets its names.
  tree.file("sub/pair.bin", 400000);
  ASSERT_EQ(link(tree.path("sub/pair.bin").c_str(), tree.path("sub/pair2.bin").c_str()), 0);
  tree.symlink("sub/pair.bin", "to-pair");
  tree.symlink("../../outside.bin", "sub/out");  // a file outside it
  tree.symlink("real", "to-dir");                // a directory: 50 files again
  // A directory outside reached through a link, whose file another link
  // reaches too, from the tree and from inside that directory: stored once.
  tree.dir("../certs");
  tree.file("../certs/bundle.crt", 219597);
  ASSERT_EQ(symlink("bundle.crt", tree.path("../certs/hash.0").c_str()), 0);
  tree.symlink("../../certs/bundle.crt", "sub/cert.pem");
  tree.symlink("../certs", "certs");
  // A directory reached again below one reached again: followed links
  // record it in each copy.
  tree.dir("other");
  for (int i = 1; i <= 30; ++i)
    tree.file(numbered("other/o%02d.dat", i), i * 500);
  tree.symlink("../other", "real/nested");
  tree.symlink("nowhere", "dangling");
  // 300 bytes in ten components: Rock Ridge's SL entries of the link run
  // into a continuation area. (Not a target of over a hundred short
  // components: genisoimage -R never finishes on one.)
  std::string target;
  for (int i = 0; i < 10; ++i)
    target += std::string(29, static_cast<char>('a' + i)) + "/";
  ASSERT_EQ(target.size(), 300U);
  tree.symlink(target, "long-target");
}

void buildLinkLoops(const e2e::TempTree& tree) {
  // Each kind of link that leads to a directory, in one tree: xorriso
  // copies what each leads to, and a link back to a directory that a link
  // on the same path led to stays a link. The paths in the copies grow
  // past Joliet's limit where the first do not.
  const std::string longName(100, 'n');
  tree.dir("Projects");
  tree.dir("Projects/" + longName);
  for (int i = 1; i <= 5; ++i)
    tree.file("Projects/" + longName + "/" + numbered("%02d", i) + std::string(60, 't'), i * 700);
  tree.symlink("..", "Projects/loop");                 // an ancestor
  tree.symlink(".", "Projects/self");                  // itself
  tree.symlink("..", "Projects/" + longName + "/up");  // its parent
  tree.dir("music");
  tree.dir("music/album");
  tree.file("music/album/track.flac", 9000);
  tree.symlink("music/album", "Favourite");  // a sibling recorded later
  tree.dir("zz");
  tree.symlink("../music/album", "zz/again");  // ... and earlier
  tree.symlink("Favourite", "chain");          // a link to a link
  tree.dir("a");
  tree.dir("b");
  tree.file("a/x", 100);
  tree.file("b/y", 200);
  tree.symlink("../b", "a/to-b");  // two directories leading to each other
  tree.symlink("../a", "b/to-a");
  tree.dir("../outside");
  tree.file("../outside/o.dat", 4000);
  tree.symlink("../../outside", "out1");  // outside the tree, twice
  tree.symlink("../../outside", "out2");
  tree.symlink("..", "../outside/back");  // and from there back above the tree
}

void buildEqualIdentifiers(const e2e::TempTree& tree) {
  // Pairs of names that the ISO levels record alike, so that the writer
  // numbers them ("P001_1.GZ" becomes P001_10.GZ and P001_11.GZ), as a
  // directory of manual pages has them; and files beside symbolic links
  // whose ISO identifiers are theirs, which Rock Ridge records in the ISO
  // tree and so numbers with the files.
  for (int i = 1; i <= 400; ++i) {
    tree.file(numbered("p%03d.1.gz", i), 3000);
    tree.file(numbered("p%03d-1.gz", i), 2000);
    tree.file(numbered("abc%03d_5.mo", i), 100);
    tree.symlink(numbered("abc%03d_5.mo", i), numbered("abc%03d-5.mo", i));
  }
}

// Makes a socket at `path`; false where the path is too long for one.
bool makeSocket(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool made = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

// FIFOs, sockets and devices, which the writers record as empty files
// (Rock Ridge as what they are, a device with its number) in some trees
// and leave out of others; enough of them with long names that the
// directories take several sectors, and links to them for -f.
void buildSpecialFiles(const e2e::TempTree& tree) {
  tree.dir("sub");
  for (int i = 1; i <= 60; ++i) {
    tree.file(numbered("a regular file with a long name %02d.txt", i), i * 100);
    ASSERT_EQ(mkfifo(tree.path(numbered("a fifo with a rather long name %02d", i)).c_str(), 0644),
              0);
    ASSERT_EQ(mkfifo(tree.path(numbered("sub/FIFO%02d", i)).c_str(), 0644), 0);
    tree.symlink(numbered("../a fifo with a rather long name %02d", i),
                 numbered("sub/link to fifo %02d", i));
  }
  // Devices only where the test may make them (as root); sockets only
  // where the path fits one.
  for (int i = 1; i <= 60; ++i) {
    const std::string device = tree.path(numbered("device node with a long name %02d", i));
    if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) break;
  }
  for (int i = 1; i <= 20; ++i) {
    if (!makeSocket(tree.path(numbered("sock%02d", i)))) break;
  }
}

const TreeCase kTrees[] = {
    {"wide", buildWide},
    {"600 small", buildSmallFiles},
    {"30 nested", buildNested},
    {"links+dots", buildLinksAndDotFiles},
    {"sparse", buildSparse, true, true},
    {"sparse<4GiB", buildSparseUnder4GiB, true, false},
    {"symlinks", buildSymbolicLinks, false, false, true},
    {"equal ids", buildEqualIdentifiers, false, false, true},
    {"link loops", buildLinkLoops, false, false, true, true},
    {"special files", buildSpecialFiles, false, false, true},
};

void PrintTo(const TreeCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::string> words(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> out;
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

bool has(const std::vector<std::string>& ws, const char* word) {
  return std::find(ws.begin(), ws.end(), word) != ws.end();
}

// Runs one selection on `root` and holds the estimate against its writer.
// Returns false when the case was skipped, with the reason printed.
bool compareSelection(const std::string& root, const TreeCase& tree, const char* selection,
                      bool followLinks) {
  std::vector<std::string> args = {"--media", "bd50", "--format", selection};
  if (followLinks) args.emplace_back("--follow-links");
  const std::optional<CheckJsonRun> run = runCheckJson(args, root);
  if (!run) return true;  // failed already
  const JsonValue* image = run->tree->get("image");
  if (image == nullptr || image->type != JsonValue::Type::Object) {
    ADD_FAILURE() << selection << ": no \"image\" object";
    return true;
  }
  const JsonValue* writerMember = image->get("command");
  const std::optional<std::string> writer =
      writerMember != nullptr ? writerMember->asString() : std::nullopt;
  if (!writer) {
    ADD_FAILURE() << selection << ": no \"command\" string";
    return true;
  }
  const std::uint64_t estimate = unsignedMember(*image, "sectors");
  const JsonValue* medium = onlyMedium(*run);
  if (medium != nullptr) {
    EXPECT_EQ(unsignedMember(*medium, "needed_sectors"), estimate)
        << selection << ": the medium needs other than the image's sectors";
  }

  const std::vector<std::string> command = words(*writer);
  const bool xorriso = command.size() >= 3 && command[0] == "xorriso" && command[1] == "-as" &&
                       command[2] == "mkisofs";
  const bool genisoimage = !command.empty() && command[0] == "genisoimage";
  EXPECT_EQ(has(command, "-f"), followLinks) << selection << ": " << *writer;
  if (!xorriso && !genisoimage) {
    ADD_FAILURE() << selection << ": unknown writer \"" << *writer << "\"";
    return true;
  }
  const char* skipped = nullptr;
  if (tree.over4GiB && genisoimage)
    skipped = "genisoimage refuses a file of 4 GiB or more";
  else if (tree.over4GiB && !has(command, "3"))
    skipped = "below level 3 xorriso refuses a file of 4 GiB or more";
  const std::string path = findInPath(command[0]);
  if (skipped == nullptr && path.empty())
    skipped = xorriso ? "xorriso is not installed" : "genisoimage is not installed";
  if (skipped != nullptr) {
    std::printf("%-12s %-36s %-56s skipped: %s\n", tree.name, selection, writer->c_str(), skipped);
    return false;
  }

  // The command as named, run as a user runs it.
  const std::optional<std::uint64_t> actual = commandImageSectors(*writer);
  if (!actual) {
    ADD_FAILURE() << tree.name << ", " << selection << ": " << *writer << " failed";
    return true;
  }
  // genisoimage -f without Rock Ridge records some directories reached a
  // second time and leaves others out ("Already cached directory"), by the
  // order the file system lists them in; the estimate counts every one,
  // so that it is never short, and may be over by what was left out.
  const bool writerSkipsRepeats = !xorriso && has(command, "-f") && !has(command, "-R");
  const std::uint64_t allowedOver = xorriso ? 0 : writerSkipsRepeats ? *actual / 10 : *actual / 100;
  EXPECT_GE(estimate, *actual) << tree.name << ", " << selection << " (" << *writer
                               << "): the estimate is below the writer's image";
  EXPECT_LE(estimate, *actual + allowedOver)
      << tree.name << ", " << selection << " (" << *writer << "): the estimate is more than "
      << allowedOver << " sectors over the writer's image";
  std::printf("%-12s %-36s %-56s writer %9llu  estimate %9llu  %+lld\n", tree.name, selection,
              writer->c_str(), static_cast<unsigned long long>(*actual),
              static_cast<unsigned long long>(estimate),
              static_cast<long long>(estimate) - static_cast<long long>(*actual));
  return true;
}

class EstimateCompareTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(EstimateCompareTest, NeverBelowTheNamedWritersImageAndCloseAboveIt) {
  const TreeCase& c = GetParam();
  // The tree in a directory of its own, so that a link can lead out of it.
  e2e::TempTree work;
  e2e::TempTree tree(work.root());
  if (c.sparse && !keepsSparseFiles(tree.root()))
    GTEST_SKIP() << "the file system of " << tree.root() << " does not keep sparse files";
  c.build(tree);
  if (HasFatalFailure()) return;
  int compared = 0;
  for (const bool followLinks : {false, true}) {
    if (followLinks && !c.links) break;
    for (const char* selection : kSelections) {
      if (followLinks && c.loops && std::strstr(selection, "udf") != nullptr) continue;
      SCOPED_TRACE(std::string(selection) + (followLinks ? " --follow-links" : ""));
      if (compareSelection(tree.root(), c, selection, followLinks)) ++compared;
    }
  }
  std::fflush(stdout);
  if (compared == 0) GTEST_SKIP() << "no writer could build this tree (see the lines above)";
}

INSTANTIATE_TEST_SUITE_P(Trees, EstimateCompareTest, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<TreeCase>& info) {
                           return testName(info.param.name);
                         });

}  // namespace
}  // namespace writertest

int main(int argc, char** argv) {
  return writertest::runWriterTests(argc, argv);
}
