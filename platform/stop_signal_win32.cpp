// Stop signals on Windows: not yet wired to the console control handler.
// Waits work; nothing catches Ctrl-C yet, so a program stopped that way
// cannot send the all-stop frame, and there is no Ctrl-Z to suspend on.
#include "stop_signal.h"

#include <windows.h>

namespace platform {

void watchStopSignals() {}

int stopSignal() { return 0; }

bool suspendRequested() { return false; }

void suspendNow() {}

Woken sleepUnlessSignalled(long ms) {
  Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms));
  return Woken::TimeUp;
}

// The console control handler runs in a thread of its own: nothing to
// block, nor to unblock.
StopSignalsBlocked::StopSignalsBlocked() = default;
StopSignalsBlocked::~StopSignalsBlocked() { unblock_ = 0; }

} // namespace platform
