// A thread that takes the signals itself (serve's main thread) while the
// others block them: what it takes ends its wait and the others', and a
// stop that comes between Ctrl-Z and the suspension ends the program
// instead. Each case runs in a child process of its own: what a signal
// records lasts the process's life.
#include "stop_signal.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using platform::Woken;

// A wait that a signal already sent ends at once: long enough for a busy
// machine, short of the test's own limit.
constexpr long kBoundMs = 20000;

// "" when the wait woke as wanted, else what it did.
std::string woke(Woken got, Woken wanted, const char *wait) {
  const char *const names[] = {"TimeUp", "Stop", "Suspend"};
  return got == wanted ? ""
                       : std::string(wait) + " woke with " +
                             names[static_cast<int>(got)] + "\n";
}

// "" when the signal is the stop signal recorded, else the one that is.
std::string recorded(int signal) {
  const int stop = platform::stopSignal();
  return stop == signal ? "" : "stopSignal() is " + std::to_string(stop) + "\n";
}

// A stop signal sent to the process: the waiting thread takes it, and
// another thread's wait, which blocks the signals, ends with it. What went
// wrong, in a line each.
std::string stopEndsEveryWait(int signal) {
  platform::watchStopSignals();
  const platform::SignalWaiter signals;
  Woken other = Woken::TimeUp;
  std::thread line(
      [&other] { other = platform::sleepUnlessSignalled(kBoundMs); });
  kill(getpid(), signal);
  std::string problems =
      woke(signals.wait(kBoundMs), Woken::Stop, "the waiter");
  line.join();
  return problems + woke(other, Woken::Stop, "the other thread") +
         recorded(signal);
}

// Ctrl-Z or the terminal's two, then (unless 0) a stop signal while the
// cameras stop. suspendNow() returns here (a session of its own, that
// nothing could continue): at once after the stop, which it takes first.
std::string suspension(int suspending, int stop) {
  platform::watchStopSignals();
  const platform::SignalWaiter signals;
  kill(getpid(), suspending);
  std::string problems =
      woke(signals.wait(kBoundMs), Woken::Suspend, "the waiter");
  if (stop != 0)
    kill(getpid(), stop);
  platform::suspendNow();
  if (platform::suspendRequested())
    problems += "still asked to suspend after suspendNow()\n";
  problems += recorded(stop);
  return problems + woke(signals.wait(1),
                         stop != 0 ? Woken::Stop : Woken::TimeUp,
                         "the next wait");
}

// Runs the scenario in a child in a session of its own, where a suspension
// is dropped rather than stopping the test; its problems, or how it died.
std::string inChild(const std::function<std::string()> &scenario) {
  int report[2];
  if (pipe(report) != 0)
    return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    setsid();
    const std::string problems = scenario();
    const ssize_t ignored = write(report[1], problems.data(), problems.size());
    (void)ignored;
    _exit(0);
  }
  close(report[1]);
  std::string problems;
  char bytes[256];
  for (ssize_t n; (n = read(report[0], bytes, sizeof bytes)) > 0;)
    problems.append(bytes, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child)
    return "no child";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    problems += "the child ended with status " + std::to_string(status) + "\n";
  return problems;
}

TEST(SignalWaiter, AStopSignalEndsItsWaitAndTheOthers) {
  for (int signal : {SIGTERM, SIGHUP, SIGSYS, SIGRTMIN, SIGRTMAX})
    EXPECT_EQ(inChild([signal] { return stopEndsEveryWait(signal); }), "")
        << strsignal(signal);
}

TEST(SignalWaiter, CtrlZSuspendsUnlessAStopSignalCameBeforeTheSuspension) {
  struct Case {
    int suspending;
    int stop; // sent between Ctrl-Z and the suspension; 0: none
  };
  const Case cases[] = {{SIGTSTP, 0},
                        {SIGTTIN, 0},
                        {SIGTTOU, 0},
                        {SIGTSTP, SIGINT},
                        {SIGTTOU, SIGRTMIN + 1}};
  for (const Case &c : cases)
    EXPECT_EQ(inChild([c] { return suspension(c.suspending, c.stop); }), "")
        << strsignal(c.suspending) << ", then "
        << (c.stop != 0 ? strsignal(c.stop) : "none");
}

} // namespace
