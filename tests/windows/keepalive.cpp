// Test helper: a windowed program that runs until its standard input ends. Wine closes its
// desktop about a second after the last program on it exits, and the Windows clipboard goes
// with it; a test keeps this one running so that what the tool copied is still there to read
// back, however slow the machine is between two programs. Says "up" once its window exists.
#include <windows.h>

#include <cstdio>

int main() {
  HWND window = CreateWindowExW(0, L"STATIC", L"keepalive", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return 1;
  std::fputs("up\n", stdout);
  std::fflush(stdout);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buf[256];
  DWORD got = 0;
  while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
  }
  DestroyWindow(window);
  return 0;
}
