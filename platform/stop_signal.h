// The signals that end the program and Ctrl-Z, caught so that the program
// can stop the cameras first: a wait returns early, the caller stops the
// cameras, then closes the line and exits, or suspends. The handlers only
// record the signal and wake the waits; the program's own flow does the
// rest. The platform part is a backend.
#ifndef PSP_PLATFORM_STOP_SIGNAL_H
#define PSP_PLATFORM_STOP_SIGNAL_H

namespace platform {

// Installs the handlers: for the stop signals (on POSIX systems every one
// whose default is to end the program and that a user or the system sends:
// hang-up, interrupt, quit, terminate, the user signals, the timers and the
// CPU limit) and for Ctrl-Z (SIGTSTP). Makes a write to a closed pipe fail
// rather than end the program. Call once, before anything waits or starts
// a thread.
void watchStopSignals();

// The latest stop signal that came in, or 0.
int stopSignal();

// True from a Ctrl-Z until suspendNow().
bool suspendRequested();

// Suspends the program as Ctrl-Z would have, once the caller has stopped
// its cameras; returns when it is continued. Where nothing could continue
// it (a process group without a shell), the system drops the suspension
// and this returns at once.
void suspendNow();

enum class Woken {
  TimeUp,  // the time ran out
  Stop,    // a stop signal came, before or during the wait
  Suspend, // Ctrl-Z came: the caller stops its cameras, then suspendNow()
};

// Waits ms milliseconds, or less when a stop signal or Ctrl-Z is pending.
Woken sleepUnlessSignalled(long ms);

// Blocks the stop signals and Ctrl-Z in the calling thread while it lives:
// threads started meanwhile inherit that, so that the signals reach the
// main thread alone and cut short no call of the others.
class StopSignalsBlocked {
public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked &) = delete;
  StopSignalsBlocked &operator=(const StopSignalsBlocked &) = delete;

private:
  unsigned long unblock_ = 0; // one bit per signal this blocked
};

} // namespace platform

#endif
