// Stop signals on Windows: not yet wired to the console control handler.
// Waits work; nothing catches Ctrl-C yet, so a program stopped that way
// cannot send the all-stop frame.
#include "stop_signal.h"

#include <windows.h>

namespace platform {

void watchStopSignals() {}

int stopSignal() { return 0; }

bool sleepUnlessStopped(long ms) {
  Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms));
  return true;
}

} // namespace platform
