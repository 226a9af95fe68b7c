// Windows entry point: the arguments as UTF-16 (wmain, linked with
// -municode), passed on as UTF-8.
#include "front/run.h"
#include "texts/windows_main.h"

int wmain(int argc, wchar_t** argv) {
  return nmguard::runWithUtf8Arguments(argc, argv, nmguard::runNmGuard);
}
