// Stop signals and Ctrl-Z on POSIX systems: flags and a self-pipe for each,
// which the waits poll, so that a signal that arrives just before a wait
// still ends it.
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
#include <iterator>

namespace platform {
namespace {

// Every signal the handler takes: those whose default is to end the
// program and that a user or the system sends to end it (a closed terminal,
// Ctrl-C, Ctrl-\, kill, the user signals, the timers, the CPU limit), then
// Ctrl-Z. Faults such as SIGSEGV are not among them, nor SIGPIPE (ignored:
// see watchStopSignals) or SIGKILL and SIGSTOP, which nothing can catch.
constexpr int kWatched[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,
                            SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU,
                            SIGVTALRM, SIGPROF, SIGTSTP};
static_assert(std::size(kWatched) <= sizeof(unsigned long) * 8,
              "StopSignalsBlocked keeps one bit per signal");

// Lock-free atomics are safe in a handler, and other threads read them.
std::atomic<int> caught{0};
std::atomic<bool> suspendAsked{false};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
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

extern "C" void onSignal(int signal) {
  const int saved = errno;
  if (signal == SIGTSTP) {
    suspendAsked = true;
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
  for (int signal : kWatched)
    sigaddset(&set, signal);
  return set;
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
  action.sa_flags = SA_RESTART;
  for (int signal : kWatched)
    sigaction(signal, &action, nullptr);
  // A reader that goes away must not end the program before it has
  // stopped the cameras: writes to it fail instead.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int stopSignal() { return caught; }

bool suspendRequested() { return suspendAsked; }

void suspendNow() {
  // Cleared before the pipe is emptied: a Ctrl-Z in between leaves the
  // flag set, which every wait checks before it polls.
  suspendAsked = false;
  char bytes[64];
  while (suspendPipe[0] >= 0 && ::read(suspendPipe[0], bytes, sizeof bytes) > 0)
    continue;
  // Ctrl-Z's own effect, now that the cameras are stopped: the default
  // action, which stops every thread until SIGCONT.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &standard, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigset_t previous;
  pthread_sigmask(SIG_UNBLOCK, &tstp, &previous);
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
}

Woken sleepUnlessSignalled(long ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (caught != 0)
      return Woken::Stop;
    if (suspendAsked)
      return Woken::Suspend;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0)
      return Woken::TimeUp;
    pollfd wake[2] = {{stopPipe[0], POLLIN, 0}, {suspendPipe[0], POLLIN, 0}};
    ::poll(wake, 2,
           static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
  }
}

StopSignalsBlocked::StopSignalsBlocked() {
  const sigset_t watched = watchedSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &watched, &previous);
  for (std::size_t i = 0; i < std::size(kWatched); ++i)
    if (sigismember(&previous, kWatched[i]) == 0)
      unblock_ |= 1UL << i;
}

StopSignalsBlocked::~StopSignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  for (std::size_t i = 0; i < std::size(kWatched); ++i)
    if ((unblock_ & (1UL << i)) != 0)
      sigaddset(&set, kWatched[i]);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace platform
