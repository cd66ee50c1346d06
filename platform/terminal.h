// The program's own terminal, for a program driven by single keys: raw
// input (each key as it is typed, no echo, no line editing, Ctrl-C a byte
// like any other), and the terminal given back as it was on every way out:
// restore() or the destructor, exit(), an uncaught exception, a fatal
// signal. The platform part is a backend (termios / the console API).
#ifndef PSP_PLATFORM_TERMINAL_H
#define PSP_PLATFORM_TERMINAL_H

#include <cstddef>
#include <string>

namespace platform {

class RawTerminal {
public:
  RawTerminal() = default;
  RawTerminal(const RawTerminal &) = delete;
  RawTerminal &operator=(const RawTerminal &) = delete;
  ~RawTerminal(); // restores

  // Puts the terminal on standard input into raw input mode; output is
  // left as it is, so a newline still begins a line. False with the reason
  // when standard input is not a terminal. One at a time in a program.
  bool enter(std::string &error);
  void restore();

  // Waits up to timeoutMs (-1: no limit) for keys and reads them, each as
  // the terminal sends it (an arrow key: ESC [ A to D). Returns the count;
  // 0 when the time ran out or a stop or suspending signal (stop_signal.h)
  // came in, even one just before the call; -1 at the end of input (the
  // terminal went away).
  static long read(char *buffer, std::size_t size, int timeoutMs);

  // The signal that ended the input (a hang-up), or 0.
  static int endSignal();

  // The width of the terminal on standard output in columns; 0 unknown.
  static int columns();

private:
  bool raw_ = false;
};

} // namespace platform

#endif
