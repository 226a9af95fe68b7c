// POSIX: SIGINT, SIGTERM and SIGHUP get a handler whose only output is one
// write(2) to descriptor 2, which is safe in a signal handler, before the
// default action ends the program.
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "texts/status_signals.h"

namespace nmguard {
namespace {

// Read by a signal handler, which may interrupt the writing thread or run on
// any of the walk's threads: only a lock-free atomic is safe in both cases.
std::atomic<bool> gShown{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the status flag must be lock-free");

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void eraseAndEnd(int signal) {
  if (gShown.load()) {
    constexpr char kErase[] = "\r\x1b[K";
    // Nothing is left to do when the write fails: the program ends anyway.
    const ssize_t written = write(STDERR_FILENO, kErase, sizeof kErase - 1);
    static_cast<void>(written);
  }
  // SA_RESETHAND has put back the default action and SA_NODEFER leaves the
  // signal unblocked, so this ends the program by the signal itself, as its
  // parent expects (a shell tells a Ctrl+C from an error by it).
  static_cast<void>(std::raise(signal));
}

void installHandlers() {
  for (const int signal : kEndingSignals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0) continue;
    // An ignored signal was meant to be ignored (nohup, a background job of
    // a shell without job control): taking it over would end the run.
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = eraseAndEnd;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    // While one of them is handled the others wait, so the line is erased
    // once and the program ends by the first.
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) {
      if (other != signal) sigaddset(&action.sa_mask, other);
    }
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

void markStatusLineShown(bool shown) {
  // Only the writing thread gets here, so a plain flag guards the install.
  static bool installed = false;
  if (shown && !installed) {
    installed = true;
    installHandlers();
  }
  gShown.store(shown);
}

}  // namespace nmguard
