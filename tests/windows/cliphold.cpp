// Test helper: holds the clipboard open, with an owner window as a typical program does, for the
// number of milliseconds given; says "held" on stdout once it has it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const DWORD ms = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) : 2000;
  HWND owner = CreateWindowExW(0, L"STATIC", L"cliphold", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (owner == nullptr || !OpenClipboard(owner)) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  Sleep(ms);
  CloseClipboard();
  DestroyWindow(owner);
  return 0;
}
