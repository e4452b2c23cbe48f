// Test helper: holds the clipboard open, with an owner window as a typical program does, until
// something comes on its standard input (or it ends). Says "held" on stdout once it has the
// clipboard, so a test knows the clipboard is busy, and lets go when the test says so: no fixed
// hold time to race with a slow machine. Says "closed" on stderr once it has let go.
#include <windows.h>

#include <cstdio>

#include "openclip.h"

namespace {

// Returns once standard input has given something, has ended, or can't be read.
void waitForInput() {
  char buf[256];
  DWORD got = 0;
  (void)ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr);
}

}  // namespace

int main() {
  HWND owner = CreateWindowExW(0, L"STATIC", L"cliphold", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  // What went wrong is said where "held" would come, for the test to show.
  if (owner == nullptr) {
    std::printf("no window (error %lu)\n", GetLastError());
    return 1;
  }
  if (!openClipboardWhenFree(owner)) {
    std::printf("the clipboard stayed busy (error %lu)\n", GetLastError());
    return 1;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  waitForInput();
  const bool closed = CloseClipboard() != 0;
  if (closed) {
    std::fputs("closed\n", stderr);
    std::fflush(stderr);
  }
  DestroyWindow(owner);
  return closed ? 0 : 2;
}
