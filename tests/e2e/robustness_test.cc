// End-to-end tests on trees that push the program: huge directories, every
// byte value in names. Deep trees are in walk_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "expected.h"
#include "fixture.h"

namespace e2e {
namespace {

TEST(Robustness, DirectoryWith100000Entries) {
  TempTree tree;
  constexpr int kEntries = 100000;
  Report r;
  r.level = 2;
  r.startPath = tree.root();
  r.files = kEntries;
  r.figures.bytes = "100000";
  r.figures.kb = "97.656";
  r.figures.mb = "0.095";
  r.figures.fill18 = "  0.06";
  r.figures.fill63 = "  0.02";
  r.figures.fill74 = "  0.01";
  std::string err;
  const int dir = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  char name[32];
  for (int i = 0; i < kEntries; ++i) {
    // Every tenth name is too long for level 2.
    std::snprintf(name, sizeof name, i % 10 == 0 ? "file%06d.long" : "f%06d.txt", i);
    const int fd = openat(dir, name, O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1), 0);
    close(fd);
  }
  close(dir);
  // "f0..." sorts before "file0...": the short names first.
  for (int i = 0; i < kEntries; ++i) {
    if (i % 10 == 0) {
      std::snprintf(name, sizeof name, "file%06d.long", i);
      err += invalidLines({tree.root() + "/" + name});
      ++r.badFiles;
    }
  }
  expectRun(run({tree.root(), "2"}), report(r), err, 0);
}

// The bytes a level-1 file name and a level-3 name may hold, as code page
// 850 bytes.
bool inLevel1FileSet(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '.';
}
bool inWriterSet(unsigned char b) {
  static const std::string kExtra = "^\xF8!\x15$%&()=@+~\x84\x94\x81\x8E\x99\x9A\xE1-_ .";
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
         kExtra.find(static_cast<char>(b)) != std::string::npos;
}

TEST(Robustness, EveryByteValueInAName) {
  if (gVariant.windows)
    GTEST_SKIP() << "Wine maps bytes that are not UTF-8 and those Windows forbids";
  // "N" and one byte: a lone byte of 0x80 or more is not UTF-8, so it is
  // taken as the code page 850 byte it is.
  TempTree tree;
  std::vector<std::string> names;
  for (int b = 1; b <= 255; ++b) {
    if (b == '/') continue;
    names.push_back(std::string("N") + static_cast<char>(b));
    tree.file(names.back());
  }
  for (const int level : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    Report r;
    r.level = level;
    r.startPath = tree.root();
    r.files = static_cast<int>(names.size());
    std::string err;
    for (const std::string& n : names) {  // already in byte order
      const auto b = static_cast<unsigned char>(n[1]);
      if (level == 1 ? inLevel1FileSet(b) : inWriterSet(b)) continue;
      ++r.badFiles;
      err += tree.root() + "/" + n + text("\n");
    }
    expectRun(run({tree.root(), std::to_string(level)}), report(r), err, 0);
  }
}

}  // namespace
}  // namespace e2e
