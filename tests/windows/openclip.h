// Test helpers' shared opening of the clipboard.
#pragma once

#include <windows.h>

// Opens the clipboard for the window (none: for this thread), trying until it is free: another
// program (the tool, Wine's bridge to the X clipboard) may have it open for a moment, and
// Windows tells no one when it closes it. Returns false after a minute, which only a hang takes.
inline bool openClipboardWhenFree(HWND owner) {
  const ULONGLONG start = GetTickCount64();
  while (!OpenClipboard(owner)) {
    if (GetTickCount64() - start >= 60000) return false;
    Sleep(1);
  }
  return true;
}
