// The guard on Windows: a guardian that is this same program started again
// with the guardian's arguments, which it takes up before main runs. It gets
// inheritable copies of three handles (the program's process, the line, an
// event that is the goodbye) and the stops in hex on its command line, and
// waits on the process and the event. The process ending first (killed,
// crashed: there is no crash handler here) is its cue. New stops (a camera
// added) start a new guardian before the old one is told goodbye, so that
// the line is never without one.
#include "guardian.h"
#include "text_win32.h"

#include <windows.h>

#include <array>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr wchar_t kMark[] = L" --ptz-guardian ";

struct Guardian {
  HANDLE process = nullptr;
  HANDLE goodbye = nullptr;
  std::vector<std::uint8_t> stops; // on its command line
};

constexpr int kSlots = LineGuard::kMaxLines;
std::array<Guardian, kSlots> guardians;
// One guardian starts at a time: while it does, the handles it inherits
// are inheritable, and no other may take them too. Guards the table too.
std::mutex starting;

HANDLE asHandle(std::uintptr_t value) {
  return reinterpret_cast<HANDLE>(value); // NOLINT(performance-no-int-to-ptr)
}

std::wstring handleText(HANDLE handle) {
  return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

// Writes every byte within about a second (an overlapped handle, as the
// port and the sockets are opened), then waits as long for a serial
// device to send what it holds: the guardian's handle is the last.
void writeStops(HANDLE line, const std::vector<std::uint8_t> &stops) {
  constexpr DWORD kWaitMs = 1000;
  constexpr DWORD kStepMs = 50;
  PurgeComm(line, PURGE_TXABORT | PURGE_TXCLEAR); // stale moves; not a socket
  OVERLAPPED io{};
  io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const auto size = static_cast<DWORD>(stops.size());
  if (WriteFile(line, stops.data(), size, nullptr, &io) == FALSE &&
      GetLastError() == ERROR_IO_PENDING &&
      WaitForSingleObject(io.hEvent, kWaitMs) != WAIT_OBJECT_0)
    CancelIoEx(line, &io);
  DWORD moved = 0;
  GetOverlappedResult(line, &io, &moved, TRUE);
  CloseHandle(io.hEvent);
  COMSTAT status{};
  DWORD errors = 0;
  for (DWORD waited = 0;
       waited < kWaitMs && ClearCommError(line, &errors, &status) != FALSE &&
       status.cbOutQue > 0;
       waited += kStepMs)
    Sleep(kStepMs);
}

// The guardian's life: until the goodbye (first in the list, so that it
// wins when both are there) or the program's end, which sends the stops.
[[noreturn]] void beGuardian(HANDLE tool, HANDLE line, HANDLE goodbye,
                             const std::vector<std::uint8_t> &stops) {
  const HANDLE waits[2] = {goodbye, tool};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
    writeStops(line, stops);
  ExitProcess(0);
}

// "TOOL LINE GOODBYE HEX", as start() writes it.
bool readArguments(const wchar_t *text, std::array<HANDLE, 3> &handles,
                   std::vector<std::uint8_t> &stops) {
  wchar_t *end = nullptr;
  for (HANDLE &handle : handles) {
    handle =
        asHandle(static_cast<std::uintptr_t>(std::wcstoull(text, &end, 10)));
    if (end == text || *end != L' ')
      return false;
    text = end + 1;
  }
  for (; text[0] != 0 && text[1] != 0; text += 2) {
    const wchar_t pair[3] = {text[0], text[1], 0};
    stops.push_back(static_cast<std::uint8_t>(std::wcstoul(pair, &end, 16)));
  }
  return text[0] == 0;
}

// Before main: a program started as a guardian (the mark right after the
// quoted program, as start() writes it) is one until it exits.
bool takeUpGuarding() noexcept {
  const wchar_t *line = GetCommandLineW();
  const wchar_t *quote =
      line[0] == L'"' ? std::wcschr(line + 1, L'"') : nullptr;
  const wchar_t *mark = quote != nullptr ? quote + 1 : nullptr;
  std::array<HANDLE, 3> handles{};
  std::vector<std::uint8_t> stops;
  if (mark == nullptr || std::wcsncmp(mark, kMark, std::wcslen(kMark)) != 0)
    return false;
  if (!readArguments(mark + std::wcslen(kMark), handles, stops))
    ExitProcess(2);
  beGuardian(handles[0], handles[1], handles[2], stops);
}

const bool asGuardian = takeUpGuarding();

std::string failure(const char *what) {
  return std::string("cannot guard the line: ") + what + ": " +
         win32::systemMessage(GetLastError());
}

std::wstring commandLine(const std::wstring &program, HANDLE tool, HANDLE line,
                         HANDLE goodbye, const std::uint8_t *bytes,
                         std::size_t count) {
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring text = L"\"" + program + L"\"" + kMark + handleText(tool) +
                      L" " + handleText(line) + L" " + handleText(goodbye) +
                      L" ";
  for (std::size_t i = 0; i < count; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0xF];
  }
  return text;
}

// It inherits the three handles alone (not whatever else the program's own
// caller left inheritable), and no standard handles: it writes nothing,
// and keeps no pipe of the program's callers open. No console: Ctrl-C and
// a closed window are the program's to handle. Out of the program's job
// where that is allowed, so that ending the job ends the program, not its
// guard.
bool launch(const std::wstring &program, std::wstring &command,
            std::array<HANDLE, 3> handles, PROCESS_INFORMATION &info) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list(size);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.lpAttributeList =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  if (InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ==
      FALSE)
    return false;
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP |
                      EXTENDED_STARTUPINFO_PRESENT;
  bool made = false;
  if (UpdateProcThreadAttribute(
          startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
          handles.data(), sizeof handles, nullptr, nullptr) != FALSE)
    for (DWORD extra : {DWORD{CREATE_BREAKAWAY_FROM_JOB}, DWORD{0}})
      made =
          made || CreateProcessW(program.c_str(), command.data(), nullptr,
                                 nullptr, TRUE, flags | extra, nullptr, nullptr,
                                 &startup.StartupInfo, &info) != FALSE;
  DeleteProcThreadAttributeList(startup.lpAttributeList);
  return made;
}

// Starts a guardian for line with these stops; the caller holds `starting`.
bool start(HANDLE line, const std::uint8_t *bytes, std::size_t count,
           Guardian &started, std::string &error) {
  std::wstring program(MAX_PATH, L'\0');
  program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE self = GetCurrentProcess();
  HANDLE tool = nullptr;
  HANDLE copy = nullptr;
  const HANDLE goodbye = CreateEventW(&inherited, TRUE, FALSE, nullptr);
  if (goodbye == nullptr ||
      DuplicateHandle(self, self, self, &tool, SYNCHRONIZE, TRUE, 0) == FALSE ||
      DuplicateHandle(self, line, self, &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS) == FALSE) {
    error = failure("a handle for the guardian");
    for (HANDLE handle : {goodbye, tool, copy})
      if (handle != nullptr)
        CloseHandle(handle);
    return false;
  }
  std::wstring command =
      commandLine(program, tool, copy, goodbye, bytes, count);
  PROCESS_INFORMATION info{};
  const bool made = launch(program, command, {tool, copy, goodbye}, info);
  if (!made)
    error = failure("CreateProcess");
  CloseHandle(tool);
  CloseHandle(copy);
  // Ours, no longer for any other child to inherit.
  SetHandleInformation(goodbye, HANDLE_FLAG_INHERIT, 0);
  if (!made) {
    CloseHandle(goodbye);
    return false;
  }
  CloseHandle(info.hThread);
  started = {info.hProcess, goodbye, {bytes, bytes + count}};
  return true;
}

// Tells a guardian that the ending is clean, and waits (a few seconds at
// most) for it to go, so that it holds the line no longer.
void goodbye(Guardian &guardian) {
  constexpr DWORD kWaitMs = 5000;
  if (guardian.process == nullptr)
    return;
  SetEvent(guardian.goodbye);
  WaitForSingleObject(guardian.process, kWaitMs);
  CloseHandle(guardian.process);
  CloseHandle(guardian.goodbye);
  guardian = {};
}

// The program's own way out (main returns, exit()) comes after its stops.
void goodbyeToAll() {
  const std::lock_guard<std::mutex> held(starting);
  for (Guardian &guardian : guardians)
    goodbye(guardian);
}

} // namespace

// Its own command line already: the program's arguments are not on it.
void keepCommandLine(int /*argc*/, char ** /*argv*/) {}

LineGuard::~LineGuard() { release(); }

bool LineGuard::guard(std::intptr_t handle, const std::uint8_t *bytes,
                      std::size_t count, std::string &error) {
  (void)asGuardian;
  if (count > kMaxBytes) {
    error = "cannot guard the line: " + std::to_string(count) +
            " bytes of stops, more than " + std::to_string(kMaxBytes);
    return false;
  }
  const std::lock_guard<std::mutex> held(starting);
  int slot = slot_;
  for (int i = 0; slot < 0 && i < kSlots; ++i)
    if (guardians[static_cast<std::size_t>(i)].process == nullptr)
      slot = i;
  if (slot < 0) {
    error = "cannot guard the line: " + std::to_string(kSlots) +
            " lines are guarded already";
    return false;
  }
  Guardian &current = guardians[static_cast<std::size_t>(slot)];
  if (current.process != nullptr &&
      current.stops == std::vector<std::uint8_t>(bytes, bytes + count))
    return true; // the same cameras: it has them already
  Guardian next;
  if (!start(asHandle(static_cast<std::uintptr_t>(handle)), bytes, count, next,
             error))
    return false;
  static const bool atExit = std::atexit(goodbyeToAll) == 0;
  (void)atExit;
  goodbye(current); // the old stops: the new guardian has the line already
  current = next;
  slot_ = slot;
  guardian_ = reinterpret_cast<std::intptr_t>(next.process);
  return true;
}

void LineGuard::release() {
  if (slot_ < 0)
    return;
  const std::lock_guard<std::mutex> held(starting);
  goodbye(guardians[static_cast<std::size_t>(slot_)]);
  slot_ = -1;
  guardian_ = -1;
}

} // namespace platform
