// Test helper: a parent that leaves its console without line input and echo, as some programs
// do, then runs the command line it is given on that console and waits for it. Ctrl+C ends
// only the child. Afterwards it says whether the input mode is the one it set.
// With --closed-output first, the child's output is a pipe that the parent reads up to the
// prompt and then closes, so the child's next line fails and it ends on its own.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

BOOL WINAPI keepRunning(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Returns the rest of the command line after its first word (which may be quoted).
wchar_t* afterFirstWord(wchar_t* line) {
  const wchar_t end = *line == L'"' ? L'"' : L' ';
  line = std::wcschr(line + 1, end);
  if (line == nullptr) return nullptr;
  line += 1;
  while (*line == L' ') ++line;
  return line;
}

// Reads the pipe until the given number of lines has come; false if it ends first.
bool readLines(HANDLE pipe, int lines) {
  char buf[4096];
  DWORD got = 0;
  while (lines > 0 && ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i) lines -= buf[i] == '\n' ? 1 : 0;
  }
  return lines <= 0;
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

  wchar_t* rest = afterFirstWord(GetCommandLineW());
  if (rest == nullptr) return 2;
  const bool closedOutput = std::wcsncmp(rest, L"--closed-output ", 16) == 0;
  if (closedOutput) rest = afterFirstWord(rest);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (closedOutput) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0) ||
        !SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0) ||
        !DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &si.hStdInput, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      return 2;
    }
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, rest, nullptr, nullptr, closedOutput, 0, nullptr, nullptr, &si,
                      &pi)) {
    return 3;
  }
  if (closedOutput) {
    CloseHandle(writeEnd);
    // The banner's four lines and the prompt; then the output goes away.
    const bool prompted = readLines(readEnd, 5);
    CloseHandle(readEnd);
    std::printf(prompted ? "output closed after the prompt\n" : "output ended early\n");
    std::fflush(stdout);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  DWORD after = 0;
  if (!GetConsoleMode(in, &after)) return 2;
  std::printf("child exit %lu; mode after: %lx, %s\n", code, after,
              after == raw ? "as set" : "changed");
  std::fflush(stdout);
  return after == raw ? 0 : 1;
}
