// What the Windows entry points of both programs share: wmain gets the
// arguments as UTF-16, and the standard streams need setting up before the
// run sequence writes to them. Windows only (windows_main.cc).
#ifndef NMGUARD_TEXTS_WINDOWS_MAIN_H_
#define NMGUARD_TEXTS_WINDOWS_MAIN_H_

namespace nmguard {

// A run sequence: takes `argc` arguments at `argv` (UTF-8, argv[0] the
// program's name, argv[argc] null) and returns the exit status.
using RunSequence = int (*)(int argc, const char* const* argv);

// Puts standard output and standard error into binary mode, makes standard
// error unbuffered, then returns what `run` returns for wmain's `argc`
// arguments at `argv`, converted to UTF-8.
int runWithUtf8Arguments(int argc, const wchar_t* const* argv, RunSequence run);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_WINDOWS_MAIN_H_
