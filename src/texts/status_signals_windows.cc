// Windows: Ctrl+C, Ctrl+Break and closing the console reach the program as
// console control events on a thread of their own; the handler erases the
// status line and leaves the event to the system's handler, which ends the
// program as before.
#include <windows.h>

#include <atomic>

#include "texts/status_signals.h"

namespace nmguard {
namespace {

std::atomic<bool> gShown{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the status flag must be lock-free");

BOOL WINAPI eraseOnControlEvent(DWORD /*event*/) {
  if (gShown.load()) {
    constexpr char kErase[] = "\r\x1b[K";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kErase, sizeof kErase - 1, &written, nullptr);
  }
  // Not handled: the next handler, in the end the system's, ends the program.
  return FALSE;
}

}  // namespace

void markStatusLineShown(bool shown) {
  // Only the writing thread gets here, so a plain flag guards the install.
  // A Ctrl+C ignored from the start never reaches any handler, so installing
  // one takes nothing over.
  static bool installed = false;
  if (shown && !installed) {
    installed = true;
    SetConsoleCtrlHandler(eraseOnControlEvent, TRUE);
  }
  gShown.store(shown);
}

}  // namespace nmguard
