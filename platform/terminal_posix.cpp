// The terminal on POSIX systems: termios for raw input, pselect for a wait
// that a stop signal ends, and handlers that give the terminal back before
// a fatal signal ends the program.
#include "terminal.h"

#include "crash_posix.h"
#include "stop_signal.h"

#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace platform {
namespace {

// What the handlers need, set before they are installed.
termios saved{};
volatile std::sig_atomic_t active = 0; // the terminal is in raw mode
volatile std::sig_atomic_t hungUp = 0; // SIGHUP: the terminal went away

// A signal that ends the program at once where no stop signal is watched:
// the terminal is given back, then the signal does what it would have
// done. A crash gives it back too, after the line's stops.
constexpr int kFatal[] = {SIGQUIT};

void giveBack() {
  if (active != 0)
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  active = 0;
}

extern "C" void onFatal(int signal) {
  giveBack();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A hang-up ends the input, not the program: it still stops the camera.
extern "C" void onHangUp(int /*signal*/) { hungUp = 1; }

extern "C" void atExit() { giveBack(); }

void install() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  std::atexit(atExit);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onFatal;
  for (int signal : kFatal)
    sigaction(signal, &action, nullptr);
  action.sa_handler = onHangUp;
  sigaction(SIGHUP, &action, nullptr);
  crash::handle(giveBack);
}

} // namespace

RawTerminal::~RawTerminal() { restore(); }

bool RawTerminal::enter(std::string &error) {
  if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved) != 0) {
    error = "standard input is not a terminal";
    return false;
  }
  install();
  termios raw = saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  active = 1; // before the change: a signal during it gives back too
  // TCSANOW keeps what was typed ahead.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    active = 0;
    error = "cannot set the terminal up for keys";
    return false;
  }
  raw_ = true;
  return true;
}

void RawTerminal::restore() {
  if (raw_)
    giveBack();
  raw_ = false;
}

long RawTerminal::read(char *buffer, std::size_t size, int timeoutMs) {
  // The signals stay blocked from the check to the wait, which lets them
  // in again: a stop or a suspension that comes in between ends the wait
  // at once.
  sigset_t all;
  sigset_t open;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &open);
  long result = 0;
  if (hungUp != 0) {
    result = -1;
  } else if (stopSignal() == 0 && !suspendRequested()) {
    fd_set in;
    FD_ZERO(&in);
    FD_SET(STDIN_FILENO, &in);
    timespec wait{timeoutMs / 1000,
                  static_cast<long>(timeoutMs % 1000) * 1000000L};
    const int ready = pselect(STDIN_FILENO + 1, &in, nullptr, nullptr,
                              timeoutMs < 0 ? nullptr : &wait, &open);
    if (ready > 0) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, size);
      result = n > 0 ? static_cast<long>(n)
                     : (n < 0 && (errno == EINTR || errno == EAGAIN) ? 0 : -1);
    } else if (ready < 0 && errno != EINTR) {
      result = -1;
    }
    if (hungUp != 0)
      result = -1;
  }
  sigprocmask(SIG_SETMASK, &open, nullptr);
  return result;
}

int RawTerminal::endSignal() { return hungUp != 0 ? SIGHUP : 0; }

int RawTerminal::columns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
    return 0;
  return size.ws_col;
}

} // namespace platform
