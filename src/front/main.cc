#include "front/run.h"

int main(int argc, char** argv) {
  return nmguard::runNmGuard(argc, argv);
}
