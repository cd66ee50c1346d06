// The serial port on Windows: COM ports opened with CreateFileW, set up
// with SetCommState, overlapped writes that the communications timeouts and
// the stop event bound, reads that a stop signal ends, and a named mutex per
// port so that one program at a time uses it.
#include "serial_port.h"
#include "stop_signal.h"
#include "text_win32.h"
#include "wakeup_win32.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

using win32::systemMessage;
using win32::widen;

// The class keeps its handles as integers, for both backends.
HANDLE port(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle); // NOLINT(performance-no-int-to-ptr)
}

std::intptr_t handleOf(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

// "COM3", "com12": a COM port's name as users type it.
bool isComName(const std::string &name) {
  if (name.size() < 4)
    return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
      return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

constexpr const char *kDeviceNamespace = R"(\\.\)";

// The path to open: COM10 and up exist only in the device namespace
// ("\\.\COM10"), where every COM port is; any other name as typed.
std::string devicePath(const std::string &name) {
  return isComName(name) ? kDeviceNamespace + name : name;
}

// One name for the port however it was typed ("com5", "\\.\COM5"), for
// the mutex: no backslash, which would name a namespace.
std::string portKey(const std::string &name) {
  std::string key = name.rfind(kDeviceNamespace, 0) == 0
                        ? name.substr(std::string(kDeviceNamespace).size())
                        : name;
  for (char &c : key)
    c = c == '\\'
            ? '/'
            : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Windows refuses a second open of a COM port (access denied), but Wine
// does not, and neither names the program that holds it: every program of
// the project also holds a mutex named after the port while it has it
// open. Its existence is the claim, so that any thread may let it go. In
// the global namespace, for every session of the machine, else (where that
// is refused) in the session's own.
HANDLE claim(const std::string &name, bool &taken) {
  const std::wstring key =
      widen("pelco_spectra_p serial port " + portKey(name));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + key).c_str());
  if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED)
    mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + key).c_str());
  taken = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  if (taken) {
    CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

// The words for a failed open, with the port's name; a port that another
// program holds is said as such by the caller.
bool heldElsewhere(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

std::string openError(const std::string &name, DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
      code == ERROR_BAD_PATHNAME || code == ERROR_INVALID_NAME)
    return name + ": no such port";
  return name + ": cannot open: " + systemMessage(code);
}

// Milliseconds, rounded up, that count bytes take on the line.
DWORD lineMilliseconds(const LineSettings &s, int count) {
  return static_cast<DWORD>(std::max<long long>(
      std::chrono::ceil<std::chrono::milliseconds>(lineTime(s, count)).count(),
      1));
}

BYTE parityOf(char parity) {
  if (parity == 'E')
    return EVENPARITY;
  return parity == 'O' ? ODDPARITY : NOPARITY;
}

// The line's settings, binary, without flow control of any kind; DTR and
// RTS on, as a POSIX system sets them on open.
bool setLine(HANDLE line, const LineSettings &s, std::string &error) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetCommState(line, &dcb) == FALSE) {
    error = "not a serial port: " + systemMessage(GetLastError());
    return false;
  }
  dcb.BaudRate = static_cast<DWORD>(s.baud);
  dcb.ByteSize = static_cast<BYTE>(s.dataBits);
  dcb.Parity = parityOf(s.parity);
  dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = s.parity != 'N' ? TRUE : FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (SetCommState(line, &dcb) == FALSE) {
    error = "cannot configure the line: " + systemMessage(GetLastError());
    return false;
  }
  return true;
}

// A write ends by itself once the line took nothing for the stall deadline
// (a write takes no more than kChunk bytes, which a moving line sends
// within it), so that none can block for ever. A read waits for its first
// byte (the caller's wait bounds that) and returns once the line pauses
// for a frame's time.
bool setTimeouts(HANDLE line, const LineSettings &s,
                 std::chrono::milliseconds stall, std::string &error) {
  constexpr int kFrameBytes = 8;
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = lineMilliseconds(s, kFrameBytes);
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(stall.count());
  if (SetCommTimeouts(line, &timeouts) == FALSE) {
    error = "cannot configure the line: " + systemMessage(GetLastError());
    return false;
  }
  return true;
}

// Four frames: stallDeadline() is never shorter than their time on the
// line, so a write of this many bytes ends within it while the line moves.
constexpr std::size_t kChunk = 32;

enum class Ended { Done, Stopped, TimeUp, Failed };

// One overlapped transfer, begun by start, waited for until it ends, a
// stop signal comes (when stoppable) or waitMs pass; one that has not ended
// by then is cancelled. moved counts what it did move in any case; code is
// the error of a failed one.
template <typename Start>
Ended transfer(HANDLE line, Start start, bool stoppable, DWORD waitMs,
               DWORD &moved, DWORD &code) {
  OVERLAPPED io{};
  io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  moved = 0;
  Ended ended = Ended::Done;
  if (!start(&io) && GetLastError() != ERROR_IO_PENDING) {
    code = GetLastError();
    ended = Ended::Failed;
  } else {
    const HANDLE events[2] = {io.hEvent, wakeup::stopEvent()};
    const DWORD woke =
        WaitForMultipleObjects(stoppable ? 2 : 1, events, FALSE, waitMs);
    if (woke != WAIT_OBJECT_0) {
      ended = woke == WAIT_OBJECT_0 + 1 ? Ended::Stopped : Ended::TimeUp;
      CancelIoEx(line, &io);
    }
    // A write that the timeouts ended is no failure: it moved what it moved
    // (Windows reports it as done, Wine as timed out).
    if (!GetOverlappedResult(line, &io, &moved, TRUE)) {
      code = GetLastError();
      if (code != ERROR_OPERATION_ABORTED && code != ERROR_TIMEOUT)
        ended = Ended::Failed;
    }
  }
  CloseHandle(io.hEvent);
  return ended;
}

// The bytes the driver holds for the line.
DWORD queued(HANDLE line) {
  COMSTAT status{};
  DWORD errors = 0;
  return ClearCommError(line, &errors, &status) != FALSE ? status.cbOutQue : 0;
}

void dropOutput(HANDLE line) { PurgeComm(line, PURGE_TXABORT | PURGE_TXCLEAR); }

} // namespace

bool SerialPort::open(const std::string &device, const LineSettings &settings,
                      std::string &error) {
  close();
  bool taken = false;
  const HANDLE mutex = claim(device, taken);
  if (taken) {
    error = inUse(device);
    return false;
  }
  const HANDLE line = CreateFileW(
      widen(devicePath(device)).c_str(), GENERIC_READ | GENERIC_WRITE,
      0 /* exclusive */, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (line == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = heldElsewhere(code) ? inUse(device) : openError(device, code);
    if (mutex != nullptr)
      CloseHandle(mutex);
    return false;
  }
  handle_ = handleOf(line);
  peer_ = mutex != nullptr ? handleOf(mutex) : -1;
  name_ = device;
  stall_ = stallDeadline(settings);
  std::string why;
  if (!setLine(line, settings, why) ||
      !setTimeouts(line, settings, stall_, why)) {
    close();
    error = device + ": " + why;
    return false;
  }
  return true;
}

bool SerialPort::openPseudoTerminal(const LineSettings & /*settings*/,
                                    std::string & /*farEnd*/,
                                    std::string &error) {
  close();
  error = "Windows has no pseudo-terminals: use --device COMn";
  return false;
}

bool SerialPort::writeAll(const std::uint8_t *bytes, std::size_t count,
                          std::string &error) {
  if (!isOpen()) {
    error = name_ + ": the line is closed";
    return false;
  }
  const HANDLE line = port(handle_);
  // As on POSIX systems: a stop signal cuts short a write that the line
  // holds back; once one came, the writes are the stops, which get their
  // whole deadline. The timeouts end each write; the wait's own limit is
  // only there for a driver that ignored them.
  const bool stoppable = stopSignal() == 0;
  const auto limit = static_cast<DWORD>(2 * stall_.count() + 1000);
  std::size_t done = 0;
  while (done < count) {
    const DWORD part = static_cast<DWORD>(std::min(count - done, kChunk));
    DWORD moved = 0;
    DWORD code = 0;
    const Ended ended = transfer(
        line,
        [&](OVERLAPPED *io) {
          return WriteFile(line, bytes + done, part, nullptr, io) != FALSE;
        },
        stoppable, limit, moved, code);
    done += moved;
    if (ended == Ended::Failed) {
      error = name_ + ": write failed: " + systemMessage(code);
      return false;
    }
    if (ended == Ended::Stopped) {
      // What waits in the driver would delay the stops behind it.
      dropOutput(line);
      error = name_ + ": a stop signal cut the write short";
      return false;
    }
    if (moved == 0) {
      error = stalled();
      return false;
    }
  }
  return true;
}

long SerialPort::read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
                      std::string &error) {
  if (!isOpen()) {
    error = name_ + ": the line is closed";
    return -1;
  }
  if (stopSignal() != 0)
    return 0;
  const HANDLE line = port(handle_);
  const DWORD want =
      static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD / 2));
  DWORD moved = 0;
  DWORD code = 0;
  const Ended ended = transfer(
      line,
      [&](OVERLAPPED *io) {
        return ReadFile(line, buffer, want, nullptr, io) != FALSE;
      },
      true, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs), moved,
      code);
  if (ended == Ended::Failed) {
    error = name_ + ": read failed: " + systemMessage(code);
    return -1;
  }
  return static_cast<long>(received(buffer, moved));
}

// The driver keeps the bytes that came with an error among the others; it
// tells only that some did.
std::size_t SerialPort::received(std::uint8_t * /*buffer*/, std::size_t count) {
  DWORD errors = 0;
  if (ClearCommError(port(handle_), &errors, nullptr) != FALSE &&
      (errors & (CE_FRAME | CE_RXPARITY)) != 0)
    ++lineErrors_;
  return count;
}

bool SerialPort::drain(std::string &error) {
  if (!isOpen())
    return true;
  const HANDLE line = port(handle_);
  // FlushFileBuffers would wait without limit on a stalled line: first the
  // driver's queue empties while the line moves, then it waits for the
  // last bytes. What a stalled line holds is dropped.
  using Clock = std::chrono::steady_clock;
  const auto look = std::max<long long>(stall_.count() / 4, 1);
  DWORD last = queued(line);
  Clock::time_point since = Clock::now();
  for (DWORD bytes = last; bytes > 0; bytes = queued(line)) {
    if (bytes < last)
      since = Clock::now();
    last = bytes;
    const auto left =
        (stall_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                      Clock::now() - since))
            .count();
    if (left <= 0) {
      dropOutput(line);
      error = stalled();
      return false;
    }
    Sleep(static_cast<DWORD>(std::min<long long>(left, look)));
  }
  if (FlushFileBuffers(line) == FALSE) {
    error = name_ + ": cannot drain the line: " + systemMessage(GetLastError());
    return false;
  }
  return true;
}

void SerialPort::close() {
  guard_.release();
  if (handle_ != -1)
    CloseHandle(port(handle_));
  if (peer_ != -1)
    CloseHandle(port(peer_));
  handle_ = -1;
  peer_ = -1;
}

} // namespace platform
