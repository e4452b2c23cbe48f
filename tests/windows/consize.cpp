// Test helper: sets the width of the console a running program shows in, as dragging the
// window's edge does on Windows: "consize <program.exe> <columns>". Wine's console at a Unix
// terminal does not follow the terminal's own size, so the tests change it here. Exits 0 once
// the console has the width, else non-zero. "consize <program.exe>" alone takes the widths one
// a line on standard input and answers each with "ok" or "failed": started ahead of the moment
// it is needed, since a Wine process can take seconds to start on a busy machine.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// Returns the id of the first process running the named program, or 0.
DWORD processOf(const wchar_t* exe) {
  HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (all == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(all, &entry); more && found == 0;
       more = Process32NextW(all, &entry)) {
    if (_wcsicmp(entry.szExeFile, exe) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(all);
  return found;
}

// Sets the window and the buffer to `columns`, each in the order the console allows: the window
// may never be wider than the buffer.
bool setWidth(HANDLE out, SHORT columns) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return false;
  SMALL_RECT window = info.srWindow;
  window.Left = 0;
  window.Right = static_cast<SHORT>(columns - 1);
  const COORD size{columns, info.dwSize.Y};
  if (columns < info.dwSize.X)
    return SetConsoleWindowInfo(out, TRUE, &window) && SetConsoleScreenBufferSize(out, size);
  return SetConsoleScreenBufferSize(out, size) && SetConsoleWindowInfo(out, TRUE, &window);
}

// Returns 0 once the console of the program's process has the width, else non-zero.
int resize(const wchar_t* exe, long columns) {
  const DWORD pid = processOf(exe);
  if (pid == 0 || columns < 1 || columns > SHRT_MAX) return 3;
  (void)FreeConsole();
  if (!AttachConsole(pid)) return 4;
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 5;
  const bool set = setWidth(out, static_cast<SHORT>(columns));
  CloseHandle(out);
  return set ? 0 : 6;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3) return resize(argv[1], std::wcstol(argv[2], nullptr, 10));
  if (argc != 2) return 2;
  char line[32];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::fputs(resize(argv[1], std::strtol(line, nullptr, 10)) == 0 ? "ok\n" : "failed\n", stdout);
    std::fflush(stdout);
  }
  return 0;
}
