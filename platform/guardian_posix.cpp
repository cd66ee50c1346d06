// The guard on POSIX systems: a table of the guarded lines that the crash
// handler reads, and a guardian forked off with the line's descriptor and
// one end of a socket pair, whose other end closing (the program gone, by
// any way) is its cue. Everything the handler and the guardian do is
// async-signal-safe: the program may crash anywhere, and a fork of a
// program with threads may call nothing else.
#include "crash_posix.h"
#include "guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace platform {
namespace {

constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What the program tells its guardian, one message each: the stops (the
// tag, then the bytes), or that it ends cleanly.
constexpr std::uint8_t kStops = 'S';
constexpr std::uint8_t kGoodbye = 'G';
constexpr std::size_t kMessage = 1 + LineGuard::kMaxBytes;

// One guarded line, as the crash handler reads it. The bytes are written
// to the buffer not in use, then `current` flips, so that a crash meanwhile
// reads a whole set.
struct Slot {
  std::atomic<int> line{-1};      // free while -1
  std::atomic<int> guardian{-1};  // our end of its socket pair
  std::atomic<pid_t> process{-1}; // the guardian, until it is waited for
  std::atomic<std::size_t> current{0};
  std::array<std::array<std::uint8_t, LineGuard::kMaxBytes>, 2> bytes{};
  std::array<std::atomic<std::size_t>, 2> count{};
};

constexpr int kSlots = LineGuard::kMaxLines;
std::array<Slot, kSlots> slots;
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the crash handler needs lock-free slots");

// The program's argument strings, one after another in memory: what
// /proc/PID/cmdline reads.
char *arguments = nullptr;
std::size_t argumentBytes = 0;

constexpr int kSteps = 4;
std::array<std::atomic<void (*)()>, kSteps> steps{};

// The guardian's name over the program's arguments, and zeros to their
// end: the last byte stays zero, which keeps the kernel from reading on
// into the environment.
void takeOwnName() {
  static constexpr char kName[] = "ptz-guardian";
  if (argumentBytes == 0)
    return;
  const std::size_t named = std::min(sizeof kName - 1, argumentBytes - 1);
  std::memcpy(arguments, kName, named);
  std::memset(arguments + named, 0, argumentBytes - named);
}

// Writes every byte within about a second, whatever the descriptor's
// blocking mode.
bool writeWithin(int fd, const std::uint8_t *bytes, std::size_t count) {
  constexpr int kWaitMs = 100;
  constexpr int kWaits = 10;
  int waits = 0;
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN && waits++ < kWaits) {
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, kWaitMs);
    } else if (n >= 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// The stops, ahead of what a serial device still holds (stale moves); on
// anything but a terminal the flush does nothing.
bool writeStops(int line, const std::uint8_t *bytes, std::size_t count) {
  tcflush(line, TCOFLUSH);
  return writeWithin(line, bytes, count);
}

extern "C" void onCrash(int signal) {
  for (Slot &slot : slots) {
    const int line = slot.line;
    if (line < 0)
      continue;
    const std::size_t which = slot.current;
    const int guardian = slot.guardian;
    // Written: the guardian need not write them again.
    if (writeStops(line, slot.bytes[which].data(), slot.count[which]) &&
        guardian >= 0)
      ::send(guardian, &kGoodbye, 1, MSG_NOSIGNAL);
  }
  for (const auto &step : steps)
    if (void (*const call)() = step.load())
      call();
  // SA_RESETHAND put the default action back: the signal, pending until
  // the handler returns, ends the program as the crash would have.
  raise(signal);
}

// Lets the stops out before the guardian's handle closes: a socket's peer
// gets them before the end (unread data would turn the close into a
// reset), a serial device sends what it holds (for a second at most).
void letOut(int line) {
  constexpr int kStepMs = 50;
  constexpr int kTries = 20;
  std::uint8_t ignored[256];
  if (::shutdown(line, SHUT_WR) == 0) {
    pollfd in{line, POLLIN, 0};
    for (int i = 0; i<kTries && ::poll(&in, 1, kStepMs)> 0; ++i)
      if (::read(line, ignored, sizeof ignored) <= 0)
        return;
    return;
  }
  int queued = 0;
  for (int i = 0;
       i < kTries && ioctl(line, TIOCOUTQ, &queued) == 0 && queued > 0; ++i)
    ::poll(nullptr, 0, kStepMs);
}

// The guardian's life in the forked child: deaf to the signals that the
// program's group gets (Ctrl-C, a terminal's hang-up: the program handles
// those), holding nothing but the line and its end of the pair, reading
// the stops until the program goes. Then, unless it said goodbye, the
// stops go out at once.
[[noreturn]] void beGuardian(int line, int watch) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal)
    if (std::find(std::begin(kCrash), std::end(kCrash), signal) ==
        std::end(kCrash))
      sigaction(signal, &ignore, nullptr);
  const int null = ::open("/dev/null", O_RDWR);
  for (int standard = 0; standard < 3 && null >= 0; ++standard)
    ::dup2(null, standard);
  const int low = line < watch ? line : watch;
  const int high = line < watch ? watch : line;
  ::close_range(3, static_cast<unsigned>(low) - 1, 0);
  ::close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1,
                0);
  ::close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
  takeOwnName(); // first: by its name, its command line is its own too
#ifdef __linux__
  prctl(PR_SET_NAME, "ptz-guardian");
#endif
  std::uint8_t stops[LineGuard::kMaxBytes];
  std::size_t count = 0;
  std::uint8_t message[kMessage];
  for (;;) {
    const ssize_t n = ::recv(watch, message, sizeof message, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break; // the program is gone
    if (message[0] == kGoodbye)
      _exit(0);
    if (message[0] == kStops) {
      count = static_cast<std::size_t>(n) - 1;
      std::memcpy(stops, message + 1, count);
    }
  }
  if (writeStops(line, stops, count))
    letOut(line);
  _exit(0);
}

std::string failure(const char *what) {
  return std::string("cannot guard the line: ") + what + ": " +
         std::strerror(errno);
}

// Tells a slot's guardian that the ending is clean, once, and waits for it
// to go: it holds the device (and its lock) no longer than the program.
void goodbye(Slot &slot) {
  const int end = slot.guardian.exchange(-1);
  if (end >= 0) {
    ::send(end, &kGoodbye, 1, MSG_NOSIGNAL);
    ::close(end);
  }
  // Whoever else waits for it too (the line's thread closing the line as
  // the program exits) returns only once it is gone as well.
  const pid_t child = slot.process;
  if (child > 0)
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR)
      continue;
  slot.process = -1;
}

// The program's own way out (main returns, exit()) comes after its stops:
// a line whose thread has not closed it yet is not left to a guardian.
extern "C" void goodbyeToAll() {
  for (Slot &slot : slots)
    goodbye(slot);
}

Slot *takeSlot(int line, int &index) {
  for (index = 0; index < kSlots; ++index) {
    int free = -1;
    Slot &slot = slots[static_cast<std::size_t>(index)];
    if (slot.line.compare_exchange_strong(free, line))
      return &slot;
  }
  return nullptr;
}

} // namespace

void keepCommandLine(int argc, char **argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr)
    return;
  // Up to the first string that is not where the one before it ended.
  char *end = argv[0];
  for (int i = 0; i < argc && argv[i] == end; ++i)
    end += std::strlen(argv[i]) + 1;
  arguments = argv[0];
  argumentBytes = static_cast<std::size_t>(end - argv[0]);
}

void crash::handle(void (*step)()) {
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) {
    // A stack of its own, so that a crash by stack overflow still writes.
    static std::array<char, std::size_t{64} * 1024> stack;
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = onCrash;
    sigfillset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_ONSTACK);
    for (int signal : kCrash)
      sigaction(signal, &action, nullptr);
  }
  if (step == nullptr)
    return;
  for (auto &slot : steps) {
    void (*none)() = nullptr;
    if (slot.load() == step || slot.compare_exchange_strong(none, step))
      return;
  }
}

LineGuard::~LineGuard() { release(); }

bool LineGuard::guard(std::intptr_t handle, const std::uint8_t *bytes,
                      std::size_t count, std::string &error) {
  if (count > kMaxBytes) {
    error = "cannot guard the line: " + std::to_string(count) +
            " bytes of stops, more than " + std::to_string(kMaxBytes);
    return false;
  }
  if (slot_ < 0) {
    const int line = static_cast<int>(handle);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      error = failure("socketpair");
      return false;
    }
    int index = 0;
    Slot *slot = takeSlot(line, index);
    const pid_t child = slot != nullptr ? ::fork() : -1;
    if (child == 0) {
      ::close(pair[0]);
      beGuardian(line, pair[1]);
    }
    ::close(pair[1]);
    if (child < 0) {
      error = slot != nullptr
                  ? failure("fork")
                  : "cannot guard the line: " + std::to_string(kSlots) +
                        " lines are guarded already";
      if (slot != nullptr)
        slot->line = -1;
      ::close(pair[0]);
      return false;
    }
    crash::handle(nullptr);
    static const bool atExit = std::atexit(goodbyeToAll) == 0;
    (void)atExit;
    slot->guardian = pair[0];
    slot->process = child;
    slot_ = index;
    guardian_ = child;
  }
  Slot &slot = slots[static_cast<std::size_t>(slot_)];
  const std::size_t next = 1 - slot.current;
  std::memcpy(slot.bytes[next].data(), bytes, count);
  slot.count[next] = count;
  slot.current = next;
  std::uint8_t message[kMessage];
  message[0] = kStops;
  std::memcpy(message + 1, bytes, count);
  if (const int end = slot.guardian; end >= 0)
    ::send(end, message, 1 + count, MSG_NOSIGNAL);
  return true;
}

void LineGuard::release() {
  if (slot_ < 0)
    return;
  Slot &slot = slots[static_cast<std::size_t>(slot_)];
  goodbye(slot);
  slot.line = -1; // free for another line
  slot_ = -1;
  guardian_ = -1;
}

} // namespace platform
