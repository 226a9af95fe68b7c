#include <csignal>

#include "check/run.h"

int main(int argc, char** argv) {
  // A file size limit must stop a write with an error the program reports
  // (a journal that cannot grow), not end the program between two renames.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  return nmguard::runNmGuardCheck(argc, argv);
}
