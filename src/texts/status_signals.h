// The status line on standard error and the signals that end the program: a
// program ended by SIGINT, SIGTERM or SIGHUP (on Windows, by a console
// control event) first erases the status line it shows, with one write, and
// then ends the way it would have ended without it. One implementation file
// per platform, chosen by CMake (status_signals_posix.cc on POSIX systems).
#ifndef NMGUARD_TEXTS_STATUS_SIGNALS_H_
#define NMGUARD_TEXTS_STATUS_SIGNALS_H_

namespace nmguard {

// Tells the handlers whether a status line is shown on standard error. Mark
// it shown before its bytes go out and not shown only after they are erased:
// a signal at any moment then leaves a clean line. The first call with
// `shown` installs the handlers, for each signal that is at its default
// action (one ignored from the start, as under nohup, stays ignored). Call it
// from the thread that writes the output; the handlers may run on any thread.
void markStatusLineShown(bool shown);

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_STATUS_SIGNALS_H_
