// Windows entry point: the arguments as UTF-16 (wmain, linked with
// -municode), so that a directory named with characters outside the ANSI
// code page can be given; passed on as UTF-8.
#include "check/run.h"
#include "texts/windows_main.h"

int wmain(int argc, wchar_t** argv) {
  return nmguard::runWithUtf8Arguments(argc, argv, nmguard::runNmGuardCheck);
}
