// Test helper: sets the width of the console a running program shows in, as dragging the
// window's edge does on Windows: "consize <program.exe> <columns>". Wine's console at a Unix
// terminal does not follow the terminal's own size, so the tests change it here. Exits 0 once
// the console has the width, else non-zero.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const long columns = std::wcstol(argv[2], nullptr, 10);
  const DWORD pid = processOf(argv[1]);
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
