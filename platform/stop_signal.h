// The signals that end the program and Ctrl-Z, caught so that the program
// can stop the cameras first: a wait returns early, the caller stops the
// cameras, then closes the line and exits, or suspends. The handlers only
// record the signal and wake the waits; the program's own flow does the
// rest. The platform part is a backend.
#ifndef PSP_PLATFORM_STOP_SIGNAL_H
#define PSP_PLATFORM_STOP_SIGNAL_H

namespace platform {

// Installs the handlers: for the stop signals (on POSIX systems every one
// whose default is to end the program, but for the faults: hang-up,
// interrupt, quit, terminate, the user signals, the timers, the CPU limit,
// I/O, power failure, a bad system call, a trap and the realtime signals)
// and for the suspending ones (Ctrl-Z's SIGTSTP, and SIGTTIN and SIGTTOU of
// a terminal used from the background). Makes a write to a closed pipe, or
// past the file size limit, fail rather than end the program. Call before
// anything waits or starts a thread.
void watchStopSignals();

// The latest stop signal that came in, or 0.
int stopSignal();

// True from a Ctrl-Z (or another suspending signal) until suspendNow().
bool suspendRequested();

// Suspends the program as the suspending signal would have, once the
// caller has stopped its cameras; returns when it is continued, at once
// when none is pending. Where nothing could continue it (a process group
// without a shell), the system drops the suspension and this returns at
// once. In a SignalWaiter's thread a stop signal that came meanwhile, and
// waits there, is taken first, and then nothing suspends: the program ends.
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
  unsigned long long unblock_ = 0; // bit N-1 for signal N, if this blocked it
};

// For a thread that does nothing but wait for the signals while every
// other thread blocks them (serve's main thread): while it lives, the
// calling thread blocks them too and takes them synchronously in wait(),
// recorded as the handlers record them. A signal handler may be left
// unrun, at least under a sanitizer's runtime; a signal taken so cannot.
// On Windows the console control handler runs as before.
class SignalWaiter {
public:
  SignalWaiter() = default;
  // As sleepUnlessSignalled(ms), with the same results.
  Woken wait(long ms) const;

private:
  StopSignalsBlocked blocked_;
};

} // namespace platform

#endif
