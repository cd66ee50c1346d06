// Stop signals on Windows: the console control handler (Ctrl-C, Ctrl-Break,
// a closed console window, logging off, shutting down) records the event
// and sets an event that every wait includes. Windows has no Ctrl-Z for a
// console program: nothing suspends.
#include "stop_signal.h"
#include "wakeup_win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>

namespace platform {
namespace {

std::atomic<int> caught{0};

HANDLE stopped() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// The number the exit status reports (128 + N), as on POSIX systems:
// Ctrl-C is the interrupt (SIGINT), Ctrl-Break is SIGBREAK of the C
// runtime; a closed console is the hang-up of a closed terminal, logging
// off and shutting down terminate. 0 for an event that is not ours.
int signalOf(DWORD event) {
  constexpr int kHangUp = 1;
  constexpr int kTerminate = 15;
  switch (event) {
  case CTRL_C_EVENT:
    return SIGINT;
  case CTRL_BREAK_EVENT:
    return SIGBREAK;
  case CTRL_CLOSE_EVENT:
    return kHangUp;
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    return kTerminate;
  default:
    return 0;
  }
}

// Runs in a thread of its own, which the system starts for each event.
BOOL WINAPI onControl(DWORD event) {
  const int signal = signalOf(event);
  if (signal == 0)
    return FALSE;
  caught = signal;
  SetEvent(stopped());
  // After the other events the system ends the program as soon as this
  // returns (or after a few seconds): it waits here while the program's
  // own flow stops the cameras and exits.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    Sleep(INFINITE);
  return TRUE;
}

} // namespace

void *wakeup::stopEvent() { return stopped(); }

void watchStopSignals() {
  stopped();
  // A parent that ignored Ctrl-C passes that on; the program still stops
  // its cameras on it, as it does on POSIX systems.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onControl, TRUE);
}

int stopSignal() { return caught; }

bool suspendRequested() { return false; }

void suspendNow() {}

Woken sleepUnlessSignalled(long ms) {
  const long long bounded =
      std::clamp<long long>(ms, 0, static_cast<long long>(INFINITE) - 1);
  return WaitForSingleObject(stopped(), static_cast<DWORD>(bounded)) ==
                 WAIT_OBJECT_0
             ? Woken::Stop
             : Woken::TimeUp;
}

// The console control handler's own thread takes the events: the wait is
// the same as any other.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Woken SignalWaiter::wait(long ms) const { return sleepUnlessSignalled(ms); }

// The console control handler runs in a thread of its own: nothing to
// block, nor to unblock.
StopSignalsBlocked::StopSignalsBlocked() = default;
StopSignalsBlocked::~StopSignalsBlocked() { unblock_ = 0; }

} // namespace platform
