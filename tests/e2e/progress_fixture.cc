#include "progress_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace e2e {

std::string slowWalkBase() {
  struct stat shm {};
  return stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "";
}

std::string makeSlowWalk(const TempTree& tree, int directories) {
  constexpr int kDepth = 800;  // each level one open descriptor when removed
  constexpr int kHops = 30;    // the system follows at most 40 links per path
  constexpr int kLinksPerDirectory = 40;
  std::string end = "chain";
  tree.dir(end);
  for (int i = 0; i < kDepth; ++i) {
    end += "/d";
    tree.dir(end);
  }
  tree.file(end + "/F", 1);
  std::string previous = "F";
  for (int hop = 0; hop < kHops; ++hop) {
    const std::string name = "H" + std::to_string(hop);
    tree.symlink(tree.path(end + "/" + previous), end + "/" + name);
    previous = name;
  }
  tree.symlink(tree.path(end + "/" + previous), "H");
  tree.dir("walk");
  for (int d = 0; d < directories; ++d) {
    const std::string dir = "walk/D" + std::to_string(d);
    tree.dir(dir);
    for (int l = 0; l < kLinksPerDirectory; ++l)
      tree.symlink(tree.path("H"), dir + "/L" + std::to_string(l));
  }
  return tree.path("walk");
}

TerminalType::TerminalType(const char* type) {
  const char* was = std::getenv("TERM");
  wasSet_ = was != nullptr;
  if (wasSet_) was_ = was;
  // The programs are started with this process's environment.
  if (type != nullptr) {
    setenv("TERM", type, 1);
  } else {
    unsetenv("TERM");
  }
}

TerminalType::~TerminalType() {
  if (wasSet_) {
    setenv("TERM", was_.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

}  // namespace e2e
