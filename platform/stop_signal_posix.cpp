// Stop signals and Ctrl-Z on POSIX systems: flags and a self-pipe for each,
// which the waits poll, so that a signal that arrives just before a wait
// still ends it. A SignalWaiter's thread takes them with sigtimedwait
// instead, and sets the same flags and pipes.
#include "stop_signal.h"
#include "wakeup_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <iterator>

namespace platform {
namespace {

// The signals whose default is to end the program, but for the faults
// (kCrash, crash_posix.cpp) and those ignored (kIgnored): a closed
// terminal, Ctrl-C, Ctrl-\\, kill, the user signals, the timers, the limits,
// I/O possible, power failure, a bad system call, a trap, and every
// realtime signal (forEachWatched adds them: their range is known at run
// time). Each ends the run in order: the cameras stopped, then 128+N.
// SIGKILL and SIGSTOP nothing can catch.
constexpr int kEnding[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
    SIGXCPU,   SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,  SIGTRAP,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// The signals that suspend the program: Ctrl-Z, and a read or write of
// the terminal from the background. Each stops the cameras first.
constexpr int kSuspending[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// A reader that goes away, or a file that reaches its size limit, must not
// end the program before it has stopped the cameras: the write fails
// instead, and says why.
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

bool suspending(int signal) {
  return std::find(std::begin(kSuspending), std::end(kSuspending), signal) !=
         std::end(kSuspending);
}

template <typename F> void forEachEnding(F each) {
  for (int signal : kEnding)
    each(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    each(signal);
}

template <typename F> void forEachWatched(F each) {
  forEachEnding(each);
  for (int signal : kSuspending)
    each(signal);
}

// StopSignalsBlocked keeps one bit per signal number.
constexpr int kMaxSignal = static_cast<int>(sizeof(unsigned long long) * 8);
unsigned long long bitOf(int signal) { return 1ULL << (signal - 1); }

// Lock-free atomics are safe in a handler, and other threads read them.
std::atomic<int> caught{0};
std::atomic<int> suspendAsked{0}; // the suspending signal, or 0
static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free flags");
int stopPipe[2] = {-1, -1};
int suspendPipe[2] = {-1, -1};

void nudge(int end) {
  const char byte = 1;
  if (end >= 0) {
    const ssize_t ignored = ::write(end, &byte, 1); // full pipe: awake
    (void)ignored;
  }
}

// Also called for a signal taken synchronously: it is async-signal-safe.
extern "C" void onSignal(int signal) {
  const int saved = errno;
  if (suspending(signal)) {
    suspendAsked = signal;
    nudge(suspendPipe[1]);
  } else {
    caught = signal;
    nudge(stopPipe[1]);
  }
  errno = saved;
}

void openPipe(int (&ends)[2]) {
  if (ends[0] < 0 && ::pipe(ends) == 0)
    for (int end : ends)
      fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
}

sigset_t watchedSet() {
  sigset_t set;
  sigemptyset(&set);
  forEachWatched([&set](int signal) { sigaddset(&set, signal); });
  return set;
}

// The stop signals that the calling thread blocks (a SignalWaiter's) and
// that wait for it, taken as the handler would have taken them. True if
// there was one.
bool tookHeldStop() {
  sigset_t blocked;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  sigset_t held;
  sigemptyset(&held);
  forEachEnding([&blocked, &held](int signal) {
    if (sigismember(&blocked, signal) == 1)
      sigaddset(&held, signal);
  });
  bool took = false;
  const timespec now{};
  for (int signal; (signal = sigtimedwait(&held, nullptr, &now)) > 0;
       took = true)
    onSignal(signal);
  return took;
}

// Waits ms milliseconds, or less when a stop signal or Ctrl-Z is pending,
// in pauses of at most the time left that a signal ends early.
template <typename Pause> Woken waitUnlessSignalled(long ms, Pause pause) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (caught != 0)
      return Woken::Stop;
    if (suspendAsked != 0)
      return Woken::Suspend;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0)
      return Woken::TimeUp;
    pause(static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
  }
}

} // namespace

int wakeup::stopFd() { return stopPipe[0]; }
int wakeup::suspendFd() { return suspendPipe[0]; }

void watchStopSignals() {
  openPipe(stopPipe);
  openPipe(suspendPipe);
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_mask = watchedSet(); // one handler at a time
  // Every wait polls the self-pipes, so no call needs to be cut short by
  // the signal; restarting keeps the program's writes to its output whole.
  // But for the terminal's own two: the read or write from the background
  // that raised one would raise it again at each restart, for ever, so it
  // fails (EINTR) and the program suspends once its cameras are stopped.
  forEachWatched([&action](int signal) {
    action.sa_flags = signal == SIGTTIN || signal == SIGTTOU ? 0 : SA_RESTART;
    sigaction(signal, &action, nullptr);
  });
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : kIgnored)
    sigaction(signal, &ignore, nullptr);
}

int stopSignal() { return caught; }

bool suspendRequested() { return suspendAsked != 0; }

void suspendNow() {
  // Cleared before the pipe is emptied: a Ctrl-Z in between leaves the
  // flag set, which every wait checks before it polls.
  const int signal = suspendAsked.exchange(0);
  if (signal == 0)
    return;
  char bytes[64];
  while (suspendPipe[0] >= 0 && ::read(suspendPipe[0], bytes, sizeof bytes) > 0)
    continue;
  if (tookHeldStop())
    return; // it came first: the program ends rather than suspends
  // The signal's own effect, now that the cameras are stopped: the
  // default action, which stops every thread until SIGCONT (and tells the
  // shell which signal it was).
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  sigaction(signal, &standard, &ours);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  sigset_t previous;
  pthread_sigmask(SIG_UNBLOCK, &one, &previous);
  raise(signal);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  sigaction(signal, &ours, nullptr);
  // A write to the terminal that SIGTTOU cut short left the standard
  // streams failed: they write again once continued.
  std::clearerr(stdout);
  std::clearerr(stderr);
  std::cout.clear();
  std::cerr.clear();
}

Woken sleepUnlessSignalled(long ms) {
  return waitUnlessSignalled(ms, [](int pauseMs) {
    pollfd wake[2] = {{stopPipe[0], POLLIN, 0}, {suspendPipe[0], POLLIN, 0}};
    ::poll(wake, 2, pauseMs);
  });
}

// A member though it reads none: the signals are its to take only while
// the object keeps them blocked.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
Woken SignalWaiter::wait(long ms) const {
  const sigset_t watched = watchedSet();
  return waitUnlessSignalled(ms, [&watched](int pauseMs) {
    const timespec pause{pauseMs / 1000, (pauseMs % 1000) * 1000000L};
    const int signal = sigtimedwait(&watched, nullptr, &pause);
    if (signal > 0)
      onSignal(signal);
  });
}

StopSignalsBlocked::StopSignalsBlocked() {
  const sigset_t watched = watchedSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &watched, &previous);
  forEachWatched([this, &previous](int signal) {
    if (signal <= kMaxSignal && sigismember(&previous, signal) == 0)
      unblock_ |= bitOf(signal);
  });
}

StopSignalsBlocked::~StopSignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal = 1; signal <= kMaxSignal; ++signal)
    if ((unblock_ & bitOf(signal)) != 0)
      sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace platform
