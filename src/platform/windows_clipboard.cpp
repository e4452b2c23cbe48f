// Windows: the system clipboard. The text is made straight into the block the clipboard will
// own: its length is known before the first piece, from the sizes the files had when opened.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

#include "platform.h"
#include "utf16.h"
#if defined(MDIMAGE_FAULT_HOOK)
#include "faulthook.h"
#endif

namespace mdimage {

namespace {

// A hidden message-only window to own the clipboard: with no owner, EmptyClipboard leaves the
// clipboard ownerless and SetClipboardData is documented to fail.
class ownerWindow {
 public:
  ownerWindow()
      : hwnd_(CreateWindowExW(0, L"STATIC", L"mdimage", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr)) {}
  ~ownerWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  ownerWindow(const ownerWindow&) = delete;
  ownerWindow& operator=(const ownerWindow&) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_;
};

// Opens the clipboard, trying every millisecond for up to a second while another program has it.
bool openClipboard(HWND owner) {
  const ULONGLONG start = GetTickCount64();
  while (!OpenClipboard(owner)) {
    if (GetTickCount64() - start >= 1000) return false;
    Sleep(1);
  }
  return true;
}

// Returns the most bytes of one block the clipboard can take. Wine hands the block to its server
// in one request, a 64-byte header and the block, written at once, and Linux moves at most
// 0x7ffff000 bytes in one write: a bigger block ends the process inside SetClipboardData ("wine
// client error: partial write"), once EmptyClipboard has dropped what the clipboard held.
// On Windows itself no such bound is known, and none is set.
SIZE_T largestBlock() {
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine ? SIZE_T{0x7ffff000} - 64 : SIZE_MAX;
}

// Unlocks and frees the stream's block, which the clipboard has not taken.
void release(clipboardStream& s) {
  if (s.block == nullptr) return;
  if (s.units != nullptr) GlobalUnlock(s.block);
  GlobalFree(s.block);
  s = clipboardStream{};
}

}  // namespace

streamResult startClipboard(std::uint64_t length) {
  // One UTF-16 unit per byte (the text is ASCII), and the terminating zero.
  if (length >= SIZE_MAX / sizeof(char16_t) - 1) return {{}, error::noMemory};
  const SIZE_T bytes = static_cast<SIZE_T>(length + 1) * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return {{}, error::noMemory};
  // A text that memory holds but the clipboard can't take is refused before the clipboard is
  // even opened, so that it keeps what it held.
  if (bytes > largestBlock()) {
    GlobalFree(block);
    return {{}, error::noClipboard};
  }
  auto* units = static_cast<char16_t*>(GlobalLock(block));
  if (units == nullptr) {
    GlobalFree(block);
    return {{}, error::noMemory};
  }
  clipboardStream s;
  s.block = block;
  s.units = units;
  s.length = length;
  return {s, error::none};
}

// A fault or an unhandled exception mid-pass ends the tool before finishClipboard: the block,
// never handed over, goes with the process, and the clipboard keeps what it held.
error writeClipboard(clipboardStream& s, std::string_view piece) {
  if (s.units == nullptr || piece.size() > s.length - s.given) return error::helperFailed;
#if defined(MDIMAGE_FAULT_HOOK)
  faultMidPass(s.given, s.length);
#endif
  // The text is all ASCII: anything else would need more room than was promised.
  const std::size_t n = widenAscii(piece.data(), piece.size(), s.units + s.given);
  if (n != piece.size()) return error::helperFailed;
  s.given += n;
  return error::none;
}

error finishClipboard(clipboardStream& s, const takenFn& taken) {
  if (s.units == nullptr || s.given != s.length) {
    release(s);
    return error::helperFailed;
  }
  // The block is whole: shown as taken before the hand-over, which may take seconds (under Wine
  // it holds the console's writes meanwhile).
  if (taken) taken(s.length);
  s.units[s.length] = u'\0';
  ownerWindow owner;
  if (owner.get() == nullptr) {
    release(s);
    return error::noClipboard;
  }
  if (!openClipboard(owner.get())) {
    release(s);
    return error::busy;
  }
  GlobalUnlock(s.block);
  s.units = nullptr;
  const bool set = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, s.block) != nullptr;
  // Once set, the block is the system's; until then it is still ours to free.
  if (!set) GlobalFree(s.block);
  s = clipboardStream{};
  const bool closed = CloseClipboard() != 0;
  return set && closed ? error::none : error::noClipboard;
}

void abortClipboard(clipboardStream& s) {
  release(s);
}

}  // namespace mdimage
