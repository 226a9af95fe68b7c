// Which terminal types get a status line: those that take cursor control.
#include <gtest/gtest.h>

#include "texts/terminal.h"

namespace nmguard {
namespace {

TEST(TerminalType, OnlyDumbEmptyAndUnsetTakeNoCursorControl) {
  const struct {
    const char* term;
    bool takesCursorControl;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"dumb", false},
      {"xterm", true},
      {"xterm-256color", true},
      {"screen", true},
      {"linux", true},
      {"vt100", true},
      // Only the name itself: these are other types.
      {"dumb-emacs-ansi", true},
      {"dum", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalTypeTakesCursorControl(c.term), c.takesCursorControl)
        << (c.term != nullptr ? c.term : "(unset)");
  }
}

}  // namespace
}  // namespace nmguard
