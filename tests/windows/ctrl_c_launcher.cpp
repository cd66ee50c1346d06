// ctrl_c_launcher PROGRAM [ARG...]: runs a program on this console, as a
// user's shell would, and presses Ctrl-C for it: each line read from the
// console sends CTRL_C_EVENT to every program on it, this one aside.
// Exits with the program's exit status; 125 when it cannot. For the tests
// under Wine, whose console delivers GenerateConsoleCtrlEvent but whose
// programs get no Ctrl-C from a POSIX signal.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

BOOL WINAPI ignore(DWORD /*event*/) { return TRUE; }

// The command line of the program: the launcher's own, less its name.
std::wstring programLine() {
  const wchar_t *line = GetCommandLineW();
  bool quoted = false;
  for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'));
       ++line)
    if (*line == L'"')
      quoted = !quoted;
  while (*line == L' ' || *line == L'\t')
    ++line;
  return line;
}

int fail(const char *what) {
  std::fprintf(stderr, "ctrl_c_launcher: %s (error %lu)\n", what,
               GetLastError());
  return 125;
}

} // namespace

int main() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode) == FALSE)
    return fail("standard input is not a console");
  // A handler of its own rather than ignoring Ctrl-C: the program started
  // inherits "ignore", not the handler.
  SetConsoleCtrlHandler(ignore, TRUE);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput =
      CreateFileW(L"NUL", GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = programLine();
  PROCESS_INFORMATION program{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     nullptr, &start, &program) == FALSE)
    return fail("cannot start the program");
  // Each line asks for one Ctrl-C; the end of input for none.
  HANDLE waiter = CreateThread(
      nullptr, 0,
      [](void *) -> DWORD {
        char text[64];
        while (std::fgets(text, sizeof text, stdin) != nullptr)
          GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        return 0;
      },
      nullptr, 0, nullptr);
  WaitForSingleObject(program.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(program.hProcess, &status);
  CloseHandle(waiter);
  return static_cast<int>(status);
}
