// The last resort for the cameras on a line, for the endings that the stop
// signals' handlers never see. A P-protocol motion goes on until a stop, so
// a program that dies with a camera moving leaves it moving:
// - a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes the prepared
//   all-stop frames straight to the line, then dies of its signal as it
//   would have (a core dump or a debugger still sees it);
// - for what no handler sees (SIGKILL, the out-of-memory killer, a crash
//   past the handler) a small guardian process holds its own handle to the
//   line and the same frames, and writes them the moment the program is
//   gone without saying goodbye. It does nothing else, never writes while
//   the program lives, and exits with it.
// The platform part is a backend (fork and a socket pair / the program
// started again, waiting on the program's process handle).
#ifndef PSP_PLATFORM_GUARDIAN_H
#define PSP_PLATFORM_GUARDIAN_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Hands the program's argument strings (main's argc and argv, before
// anything parses them) to the guardians it will start: on Linux each
// writes its own name over them, so that a kill by the tool's command line
// (pkill -f "ptzhost serve", a kill script's pattern) leaves the guardians.
// A program that never calls it still has guardians, under its command
// line. Nothing on Windows, where the guardian has a command line of its
// own.
void keepCommandLine(int argc, char **argv);

class LineGuard {
public:
  LineGuard() = default;
  LineGuard(const LineGuard &) = delete;
  LineGuard &operator=(const LineGuard &) = delete;
  ~LineGuard(); // release()

  // The most bytes a line's stops may take: every address's all-stop frame,
  // each byte doubled by an escape.
  static constexpr std::size_t kMaxBytes = std::size_t{256} * 8 * 2;
  // The most lines guarded at once in one program: a guardian each, in a
  // table the crash handler reads without a lock.
  static constexpr int kMaxLines = 16;

  // Guards the line behind handle (its file descriptor; a HANDLE or a
  // SOCKET on Windows) with bytes, its cameras' all-stop frames as they go
  // on the wire. The first call starts the guardian; a later one replaces
  // the bytes (a camera was added). False with the error when no guardian
  // can start or the bytes are more than kMaxBytes.
  bool guard(std::intptr_t handle, const std::uint8_t *bytes, std::size_t count,
             std::string &error);

  // The ending is clean, the cameras stopped as far as the line allowed:
  // the guardian exits without writing, and is waited for, so that it
  // holds the line no longer; a crash no longer writes to it. Call before
  // the handle closes.
  void release();

  bool guarding() const { return slot_ >= 0; }

private:
  int slot_ = -1;               // in the table the crash handler reads
  std::intptr_t guardian_ = -1; // its process id, or process HANDLE
};

} // namespace platform

#endif
