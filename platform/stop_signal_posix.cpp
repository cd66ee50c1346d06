// Stop signals on POSIX systems: a flag and a self-pipe that a wait polls,
// so a signal that arrives just before the wait still ends it.
#include "stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {
namespace {

volatile sig_atomic_t caught = 0;
int wakeup[2] = {-1, -1};

extern "C" void onStopSignal(int signal) {
  const int saved = errno;
  caught = signal;
  const char byte = 1;
  if (wakeup[1] >= 0) {
    const ssize_t ignored = ::write(wakeup[1], &byte, 1); // full pipe: awake
    (void)ignored;
  }
  errno = saved;
}

} // namespace

void watchStopSignals() {
  if (wakeup[0] < 0 && ::pipe(wakeup) == 0)
    for (int end : wakeup)
      fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no restart: a blocking poll or read returns early
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that goes away must not end the program before it has
  // stopped the cameras: writes to it fail instead.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int stopSignal() { return caught; }

bool sleepUnlessStopped(long ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (caught == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - Clock::now());
    if (left.count() <= 0)
      return true;
    pollfd p{wakeup[0], POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
  }
  return false;
}

} // namespace platform
