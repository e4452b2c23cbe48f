// Test helper: prints the clipboard's Unicode text as UTF-8 on stdout; exit 1 when it has none.
#include <windows.h>

#include <cstdio>
#include <string>

#include "openclip.h"

int main() {
  if (!openClipboardWhenFree(nullptr)) return 2;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* units = data != nullptr ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (units == nullptr) {
    CloseClipboard();
    return 1;
  }
  const int n = static_cast<int>(wcslen(units));
  // Three bytes per UTF-16 unit is the most UTF-8 needs: a surrogate pair takes four bytes for its
  // two units, within the six reserved.
  std::string utf8(static_cast<std::size_t>(n) * 3, '\0');
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, units, n, utf8.data(),
                                        static_cast<int>(utf8.size()), nullptr, nullptr);
  // The clipboard owns the block, so it is unlocked but not freed, and only after the conversion
  // has read it.
  GlobalUnlock(data);
  CloseClipboard();
  // Empty text also converts to 0 bytes, which is no failure.
  if (n > 0 && bytes <= 0) return 3;
  DWORD written = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(bytes),
                   &written, nullptr) &&
                 written == static_cast<DWORD>(bytes)
             ? 0
             : 4;
}
