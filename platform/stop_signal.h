// The signals that end the program (interrupt, terminate), caught so that
// the program can end in order: a wait returns early, the caller stops the
// cameras and closes the line. The platform part is a backend.
#ifndef PSP_PLATFORM_STOP_SIGNAL_H
#define PSP_PLATFORM_STOP_SIGNAL_H

namespace platform {

// Installs the handlers, and makes a write to a closed pipe fail rather
// than end the program. Call once, before anything waits.
void watchStopSignals();

// The signal that asked the program to stop, or 0.
int stopSignal();

// Waits ms milliseconds; returns false at once when a stop signal came in
// before or during the wait.
bool sleepUnlessStopped(long ms);

} // namespace platform

#endif
