// What the tests of progress lines need: a walk slow enough for the line to
// show, and the terminal type the program under test is told.
#ifndef NMGUARD_TESTS_E2E_PROGRESS_FIXTURE_H_
#define NMGUARD_TESTS_E2E_PROGRESS_FIXTURE_H_

#include <string>

#include "fixture.h"

namespace e2e {

// Returns the directory to make a slow walk in: /dev/shm where it is a
// directory (a tmpfs: the walk's thousands of entries then cost no disk
// writes to make and remove), else "" (TempTree's default).
std::string slowWalkBase();

// Makes below `tree` a walk of `directories` directories of 40 files each
// and returns its start directory: with 200 it takes some seconds on two
// processors, long enough for a progress line to show. Every file in it is a link to the same file
// at the end of a chain of nested directories outside the walk, reached through a chain of links,
// each of which leads down the whole chain again: each stat resolves some
// 25,000 path components. So it is slow only for a walk that follows the
// links (NmGuard's counting walk, nmguard-check --follow-links). The many
// links' own targets stay short, so that they take no disk blocks.
std::string makeSlowWalk(const TempTree& tree, int directories = 200);

// Sets TERM, the terminal type, for the programs run while it lives (unset
// when `type` is null), and puts back what was there before.
class TerminalType {
 public:
  explicit TerminalType(const char* type);
  ~TerminalType();
  TerminalType(const TerminalType&) = delete;
  TerminalType& operator=(const TerminalType&) = delete;

 private:
  bool wasSet_ = false;
  std::string was_;
};

}  // namespace e2e

#endif  // NMGUARD_TESTS_E2E_PROGRESS_FIXTURE_H_
