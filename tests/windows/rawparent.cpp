// Test helper: a parent that leaves its console without line input and echo, as some programs
// do, then runs the command line it is given on that console and waits for it. Ctrl+C ends
// only the child. Afterwards it says whether the input mode is the one it set.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

BOOL WINAPI keepRunning(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

}  // namespace

int main() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD found = 0;
  if (!GetConsoleMode(in, &found)) return 2;
  const DWORD raw = found & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  if (!SetConsoleMode(in, raw) || !SetConsoleCtrlHandler(keepRunning, TRUE)) return 2;
  std::printf("mode set: %lx\n", raw);
  std::fflush(stdout);

  // The child's command line is ours less our own name (which may be quoted).
  wchar_t* rest = GetCommandLineW();
  const wchar_t end = *rest == L'"' ? L'"' : L' ';
  rest = std::wcschr(rest + 1, end);
  if (rest == nullptr) return 2;
  rest += 1;
  while (*rest == L' ') ++rest;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, rest, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return 3;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  DWORD after = 0;
  if (!GetConsoleMode(in, &after)) return 2;
  std::printf("mode after: %lx, %s\n", after, after == raw ? "as set" : "changed");
  std::fflush(stdout);
  return after == raw ? 0 : 1;
}
