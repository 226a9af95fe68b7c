// End-to-end tests of the progress line of both programs on a
// pseudo-terminal: drawn and erased where the terminal type takes cursor
// control, and not a single carriage return or escape sequence where it does
// not (TERM dumb, empty or unset).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fixture.h"
#include "progress_fixture.h"

namespace e2e {
namespace {

std::string gNmGuard;  // the English edition
std::string gCheck;    // nmguard-check

struct Program {
  const char* label;
  const std::string& path;
  std::vector<std::string> before;  // arguments before the start directory
  std::vector<std::string> after;   // and after it
  const char* progress;             // the text its slow walk shows first
};

class ProgressLine : public testing::Test {
 protected:
  // One slow tree for every run: making it takes a while too. Its walk
  // takes some 3 seconds on two processors, nmguard-check's and each of
  // NmGuard's two, past the quiet second with room to spare on a faster
  // machine.
  static void SetUpTestSuite() {
    tree_ = std::make_unique<TempTree>(slowWalkBase());
    start_ = makeSlowWalk(*tree_, 200);
  }
  static void TearDownTestSuite() { tree_.reset(); }

  static std::vector<Program> programs() {
    // NmGuard's counting walk follows the links to read the files' sizes;
    // nmguard-check follows them when told to.
    return {{"NmGuard", gNmGuard, {}, {"1", "/s"}, "Counting: "},
            {"nmguard-check", gCheck, {"--follow-links"}, {}, "Checking: "}};
  }

  struct Timed {
    RunResult result;
    std::chrono::steady_clock::duration took;
  };

  // Runs `program` on the slow tree with standard error on a terminal.
  static Timed runOnTerminal(const Program& program) {
    std::vector<std::string> args = program.before;
    args.push_back(start_);
    args.insert(args.end(), program.after.begin(), program.after.end());
    RunOptions options;
    options.stderrOnTerminal = true;
    options.locale = "C.UTF-8";
    const auto began = std::chrono::steady_clock::now();
    Timed timed{runProgram(program.path, args, options), {}};
    timed.took = std::chrono::steady_clock::now() - began;
    return timed;
  }

  static std::unique_ptr<TempTree> tree_;
  static std::string start_;
};

std::unique_ptr<TempTree> ProgressLine::tree_;
std::string ProgressLine::start_;

TEST_F(ProgressLine, IsDrawnInPlaceAndErasedWhereTheTerminalTakesCursorControl) {
  // Only whole lines, each drawn from the start of the line and erased to its
  // end, every walk's last one erased: nothing else reaches the terminal.
  const std::regex drawnAndErased(
      "((\\r(Counting|Checking): [0-9]+ directories, [0-9]+ files\\x1b\\[K)+\\r\\x1b\\[K)+");
  const TerminalType term("xterm");
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.label);
    const Timed got = runOnTerminal(program);
    ASSERT_NE(got.result.terminal.find(program.progress), std::string::npos)
        << "the walk ended before its progress line showed: make it slower\n"
        << got.result.terminal;
    EXPECT_TRUE(std::regex_match(got.result.terminal, drawnAndErased)) << got.result.terminal;
    EXPECT_NE(got.result.out, "");
    EXPECT_EQ(got.result.signal, 0);
    EXPECT_LT(got.result.status, 2);
  }
}

TEST_F(ProgressLine, IsNotDrawnWhereTheTerminalTakesNoCursorControl) {
  const struct {
    const char* label;
    const char* type;  // null: unset
  } cases[] = {{"TERM=dumb", "dumb"}, {"TERM empty", ""}, {"TERM unset", nullptr}};
  for (const auto& c : cases) {
    const TerminalType term(c.type);
    for (const Program& program : programs()) {
      SCOPED_TRACE(testing::Message() << program.label << ", " << c.label);
      const Timed got = runOnTerminal(program);
      // Long enough that the line would have shown.
      ASSERT_GE(got.took, std::chrono::milliseconds(1500))
          << "the walk ended before a progress line was due: make it slower";
      const std::string& shown = got.result.terminal;
      EXPECT_EQ(shown.find_first_of("\r\x1b"), std::string::npos) << shown;
      EXPECT_EQ(shown.find(program.progress), std::string::npos) << shown;
      EXPECT_NE(got.result.out, "");
      EXPECT_EQ(got.result.signal, 0);
      EXPECT_LT(got.result.status, 2);
    }
  }
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--nmguard=", 10) == 0) {
      e2e::gNmGuard = argv[i] + 10;
    } else if (std::strncmp(argv[i], "--check=", 8) == 0) {
      e2e::gCheck = argv[i] + 8;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (e2e::gNmGuard.empty() || e2e::gCheck.empty()) {
    std::fprintf(stderr, "usage: %s --nmguard=PATH --check=PATH\n", argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
