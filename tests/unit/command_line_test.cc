#include "front/command_line.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "scan/dir_listing.h"
#include "scan/start_path.h"

namespace nmguard {
namespace {

TEST(ParseLevel, ReadsAsAtoiDoes) {
  const struct {
    const char* arg;
    CheckLevel level;
  } cases[] = {
      {"3", 3},
      {"03", 3},
      {"+3", 3},
      {"3x", 3},
      {" 3", 3},
      {"\t\n\v\f\r 3", 3},
      {"x3", 0},
      {"", 0},
      {"-2", -2},
      {"+", 0},
      {"-", 0},
      {"+-3", 0},
      {"-+3", 0},
      {"- 3", 0},
      {"3 4", 3},
      {"0", 0},
      {"-0", 0},
      {"\xA0"
       "3",
       0},
      {"00000000000000000000004", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseLevel(c.arg), c.level) << "argument '" << c.arg << "'";
  }
}

TEST(ParseLevel, NumbersBeyond32BitsReadAsTheNearest32BitValue) {
  const struct {
    const char* arg;
    CheckLevel level;
  } cases[] = {
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"-99999999999999999999999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseLevel(c.arg), c.level) << "argument '" << c.arg << "'";
  }
}

struct StartPathCase {
  const char* arg;
  const char* path;
};

TEST(NormalizeStartPath, RemovesOneTrailingSeparator) {
  static const StartPathCase posix[] = {
      {"/data/cd/", "/data/cd"},
      {"/data/cd//", "/data/cd/"},
      {"/data/cd", "/data/cd"},
      {"/", ""},
      {"", ""},
      {"cd\\", "cd\\"},
      {"a/./b/", "a/./b"},
      {"//", "/"},
  };
  // The separator is the platform's: on Windows the backslash goes and a
  // slash stays, and the drive forms fall out of that.
  static const StartPathCase windows[] = {
      {"D:\\DATA\\", "D:\\DATA"},
      {"D:\\DATA\\\\", "D:\\DATA\\"},
      {"D:\\DATA", "D:\\DATA"},
      {"D:\\", "D:"},
      {"\\", ""},
      {"", ""},
      {"D:\\DATA/", "D:\\DATA/"},
      {"D:", "D:"},
      {"\\\\server\\share\\", "\\\\server\\share"},
  };
  const bool onWindows = kPathSeparator == '\\';
  const StartPathCase* begin = onWindows ? std::begin(windows) : std::begin(posix);
  const StartPathCase* end = onWindows ? std::end(windows) : std::end(posix);
  for (const StartPathCase* c = begin; c != end; ++c) {
    EXPECT_EQ(normalizeStartPath(c->arg), c->path) << "argument '" << c->arg << "'";
  }
}

TEST(RecursionRequested, AnyThirdArgumentButBackslashS) {
  const struct {
    const char* arg;
    bool recurse;
  } cases[] = {
      {nullptr, false}, {"\\s", false}, {"\\S", false}, {"/s", true},
      {"/S", true},     {"-s", true},   {"s", true},    {"", true},
      {"\\", true},     {"\\ss", true}, {"\\t", true},  {"/s ", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recursionRequested(c.arg), c.recurse)
        << "third argument " << (c.arg ? std::string("'") + c.arg + "'" : "absent");
  }
}

}  // namespace
}  // namespace nmguard
