// The terminal on Windows: the console API. Key events are turned into the
// bytes a terminal sends for them (ESC [ A for the up arrow), and the
// console's modes are given back at exit. Basic: no stop signals yet (see
// stop_signal_win32.cpp), and only the arrow keys among the special keys.
#include "terminal.h"

#include <windows.h>

#include <cstdlib>

namespace platform {
namespace {

HANDLE input() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

DWORD savedInput = 0;
DWORD savedOutput = 0;
bool active = false;

void giveBack() {
  if (!active)
    return;
  SetConsoleMode(input(), savedInput);
  SetConsoleMode(output(), savedOutput);
  active = false;
}

extern "C" void atExit() { giveBack(); }

// The bytes for a key-down event; "" for any other key.
const char *arrow(WORD key) {
  switch (key) {
  case VK_UP:
    return "\x1b[A";
  case VK_DOWN:
    return "\x1b[B";
  case VK_RIGHT:
    return "\x1b[C";
  case VK_LEFT:
    return "\x1b[D";
  default:
    return "";
  }
}

// Appends the key's bytes if all of them fit.
void append(const KEY_EVENT_RECORD &key, char *buffer, std::size_t size,
            std::size_t &used) {
  char single[2] = {key.uChar.AsciiChar, '\0'};
  const char *bytes = single[0] != '\0' ? single : arrow(key.wVirtualKeyCode);
  std::size_t length = 0;
  while (bytes[length] != '\0')
    ++length;
  for (WORD n = 0; n < key.wRepeatCount && used + length <= size; ++n)
    for (std::size_t i = 0; i < length; ++i)
      buffer[used++] = bytes[i];
}

} // namespace

RawTerminal::~RawTerminal() { restore(); }

bool RawTerminal::enter(std::string &error) {
  if (GetConsoleMode(input(), &savedInput) == 0) {
    error = "standard input is not a console";
    return false;
  }
  GetConsoleMode(output(), &savedOutput);
  static bool registered = false;
  if (!registered && std::atexit(atExit) == 0)
    registered = true;
  active = true;
  SetConsoleMode(input(),
                 savedInput &
                     ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                         ENABLE_PROCESSED_INPUT));
  // The status line is redrawn with escape sequences.
  SetConsoleMode(output(), savedOutput | ENABLE_PROCESSED_OUTPUT |
                               ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  raw_ = true;
  return true;
}

void RawTerminal::restore() {
  if (raw_)
    giveBack();
  raw_ = false;
}

long RawTerminal::read(char *buffer, std::size_t size, int timeoutMs) {
  const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  const DWORD woken = WaitForSingleObject(input(), wait);
  if (woken == WAIT_TIMEOUT)
    return 0;
  if (woken != WAIT_OBJECT_0)
    return -1;
  INPUT_RECORD records[32];
  DWORD count = 0;
  if (ReadConsoleInputA(input(), records, 32, &count) == 0)
    return -1;
  std::size_t used = 0;
  for (DWORD i = 0; i < count; ++i)
    if (records[i].EventType == KEY_EVENT &&
        records[i].Event.KeyEvent.bKeyDown != 0)
      append(records[i].Event.KeyEvent, buffer, size, used);
  return static_cast<long>(used);
}

int RawTerminal::endSignal() { return 0; }

int RawTerminal::columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output(), &info) == 0)
    return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace platform
