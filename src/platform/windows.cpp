// Windows: the console as Unicode and files by their UTF-16 names (the clipboard is in
// windows_clipboard.cpp).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform.h"
#include "utf16.h"

namespace mdimage {

namespace {

// Largest single read or write: ReadFile and WriteFile count in a DWORD.
constexpr std::size_t ioChunk = std::size_t{1} << 30;

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Returns the UTF-16 form of UTF-8 text; fails (false) on invalid UTF-8 rather than guessing.
bool toWide(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int n = static_cast<int>(text.size());
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  if (units <= 0) return false;
  wide.resize(static_cast<std::size_t>(units));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), n, wide.data(), units) ==
         units;
}

bool writeAllConsole(HANDLE h, const wchar_t* data, std::size_t size) {
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 8192));
    DWORD done = 0;
    if (!WriteConsoleW(h, data, chunk, &done, nullptr) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

bool writeAllFile(HANDLE h, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min(size, ioChunk));
    DWORD done = 0;
    if (!WriteFile(h, data, chunk, &done, nullptr) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

// Clears from the cursor to the end of its row, and the rows given below it.
bool clearFrom(HANDLE h, const CONSOLE_SCREEN_BUFFER_INFO& info, int below) {
  const COORD at = info.dwCursorPosition;
  const int rows = std::min(below, info.dwSize.Y - at.Y - 1);
  const DWORD cells =
      static_cast<DWORD>(std::max(info.dwSize.X - at.X, 0) + std::max(rows, 0) * info.dwSize.X);
  DWORD done = 0;
  return FillConsoleOutputCharacterW(h, L' ', cells, at, &done) &&
         FillConsoleOutputAttribute(h, info.wAttributes, cells, at, &done);
}

// Writes text to the console with its escape sequences "\033[K" (clear to the row's end),
// "\033[32M" (delete the cursor's row and 31 below, the cursor at a row's start: no row follows
// the status line, so clearing them is the same) and "\033[?7l" / "\033[?7h" (text cut at the
// row's end, or wrapped), done by the console's own calls: it takes escape sequences only in a
// mode the tool does not set. Fails on any other escape.
bool writeConsoleStatus(HANDLE h, std::wstring_view text) {
  bool cut = false;
  for (;;) {
    std::size_t esc = std::min(text.find(L'\033'), text.size());
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(h, &info)) return false;
    // Cut where the row ends: the console moves to the next row as soon as its last column is
    // written.
    const std::size_t room =
        static_cast<std::size_t>(std::max(info.dwSize.X - info.dwCursorPosition.X - 1, 0));
    if (!writeAllConsole(h, text.data(), cut ? std::min(esc, room) : esc)) return false;
    if (esc == text.size()) return true;
    // The sequence: "\033[", its parameters, the letter that ends it.
    const std::size_t last = text.find_first_not_of(L"?0123456789", esc + 2);
    const std::wstring_view seq = text.substr(esc, last == text.npos ? last : last - esc + 1);
    if (seq == L"\033[?7l" || seq == L"\033[?7h") {
      cut = seq == L"\033[?7l";
    } else if ((seq != L"\033[K" && seq != L"\033[32M") || !GetConsoleScreenBufferInfo(h, &info) ||
               !clearFrom(h, info, seq == L"\033[K" ? 0 : 31)) {
      return false;  // another sequence, or the clearing failed
    }
    text.remove_prefix(esc + seq.size());
  }
}

// Console input decoded to UTF-8, with what a read did not have room for kept for the next.
struct consoleInput {
  consoleDecoder decoder;
  std::u16string units;  // read from the console, not decoded yet
  std::string bytes;     // decoded, not handed out yet
  bool endQueued = false;
};

inputResult readConsole(HANDLE h, std::span<char> into) {
  static consoleInput in;
  for (;;) {
    if (!in.bytes.empty()) {
      std::size_t n = std::min(in.bytes.size(), into.size());
      std::copy_n(in.bytes.begin(), n, into.begin());
      in.bytes.erase(0, n);
      return {n, error::none};
    }
    if (std::exchange(in.endQueued, false)) return {0, error::ended};
    if (in.units.empty()) {
      wchar_t buf[1024];
      DWORD got = 0;
      if (!ReadConsoleW(h, buf, 1024, &got, nullptr)) return {0, error::closed};
      // Nothing at all (an interrupted read): this one read ends, the next prompt waits again.
      if (got == 0) return {0, error::ended};
      in.units.assign(reinterpret_cast<const char16_t*>(buf), got);
    }
    std::size_t used = in.decoder.feed(in.units, in.bytes);
    in.units.erase(0, used);
    in.endQueued = in.decoder.ended();
  }
}

// The console input mode the tool found and changed, to put back when it ends.
HANDLE modeConsole = nullptr;
DWORD foundMode = 0;
std::atomic<bool> modeChanged{false};

void restoreMode() {
  if (modeChanged.exchange(false)) SetConsoleMode(modeConsole, foundMode);
}

// Ctrl+C, Ctrl+Break, closing the window: put the mode back, then let the system's own
// handler end the process as it would have.
BOOL WINAPI restoreOnEnd(DWORD) {
  restoreMode();
  return FALSE;
}

// Turns on line input, echo and Ctrl+C handling once, before the first read: a parent may have
// left the console without them, and then Enter gives a lone "\r" and a line never ends.
void ensureLineMode(HANDLE h) {
  static bool checked = false;
  if (std::exchange(checked, true)) return;
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return;
  const DWORD want = mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  if (want == mode || !SetConsoleMode(h, want)) return;
  modeConsole = h;
  foundMode = mode;
  modeChanged = true;
  // At a normal end the mode comes back from atexit; on Ctrl+C or a closed window, from the
  // handler. Should either fail to register, the console keeps line input: better than a hang.
  (void)std::atexit(restoreMode);
  (void)SetConsoleCtrlHandler(restoreOnEnd, TRUE);
}

// What a Ctrl+C, Ctrl+Break or closed window writes before the process ends. The control
// handler runs on a thread of its own while the tool goes on: under one lock with every status
// write, it writes between two of them, and none comes after it.
struct {
  SRWLOCK lock = SRWLOCK_INIT;
  std::wstring text;
  bool ended = false;  // the handler has run: the process is on its way out
} ending;

BOOL WINAPI writeEnding(DWORD) {
  AcquireSRWLockExclusive(&ending.lock);
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!ending.text.empty() && isConsole(h)) (void)writeConsoleStatus(h, ending.text);
  ending.ended = true;
  ReleaseSRWLockExclusive(&ending.lock);
  return FALSE;  // the next handler, and at last the system's own, ends the process
}

error openError(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY:
      return error::notFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return error::noAccess;
    default:
      return error::readFailed;
  }
}

// Returns the name to open: long absolute names get the \\?\ form that lifts the 260 limit.
bool systemPath(std::string_view path, std::wstring& out) {
  std::wstring wide;
  if (!toWide(path, wide) || wide.find(L'\0') != std::wstring::npos) return false;
  DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return false;
  std::wstring full(need, L'\0');
  DWORD len = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  if (len == 0 || len >= need) return false;
  full.resize(len);
  if (full.size() < MAX_PATH - 12 || full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) {
    out = std::move(wide);
  } else if (full.starts_with(L"\\\\")) {
    out = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    out = L"\\\\?\\" + full;
  }
  return true;
}

// Returns the file's size and last-write time, as one call gives them both; false on failure.
bool stampOf(HANDLE h, std::uint64_t& size, std::int64_t& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                    info.ftLastWriteTime.dwLowDateTime);
  return true;
}

// Returns the system's handle a file holds as an integer.
HANDLE handleOf(std::intptr_t held) {
  // The portable file keeps the handle as an integer; it only ever held a HANDLE, so the cast
  // back loses nothing an optimiser could use.
  return reinterpret_cast<HANDLE>(held);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

error writeLine(std::string_view text) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return error::writeFailed;
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  if (!isConsole(h))
    return writeAllFile(h, line.data(), line.size()) ? error::none : error::writeFailed;
  // The console shows UTF-16 correctly whatever its code page; UTF-8 bytes it would not.
  std::wstring wide;
  if (!toWide(line, wide)) return error::writeFailed;
  return writeAllConsole(h, wide.data(), wide.size()) ? error::none : error::writeFailed;
}

error writeStatus(std::string_view text) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  std::wstring wide;
  if (!isConsole(h) || !toWide(text, wide)) return error::writeFailed;
  AcquireSRWLockExclusive(&ending.lock);
  const bool written = ending.ended || writeConsoleStatus(h, wide);
  ReleaseSRWLockExclusive(&ending.lock);
  return written ? error::none : error::writeFailed;
}

void setEndingText(std::string_view text) {
  static const bool listening = SetConsoleCtrlHandler(writeEnding, TRUE) != 0;
  (void)listening;
  std::wstring wide;
  if (!toWide(text, wide)) wide.clear();
  AcquireSRWLockExclusive(&ending.lock);
  ending.text.swap(wide);
  ReleaseSRWLockExclusive(&ending.lock);
}

// The console echoes typed keys only as a read takes them: what is typed during a pass shows
// after the next prompt already.
void quietTyping(bool) {}

int outputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isConsole(h) || !GetConsoleScreenBufferInfo(h, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool inputIsTerminal() {
  return isConsole(GetStdHandle(STD_INPUT_HANDLE));
}

inputResult readInput(std::span<char> into) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return {0, error::closed};
  if (isConsole(h)) {
    ensureLineMode(h);
    return readConsole(h, into);
  }
  DWORD chunk = static_cast<DWORD>(std::min(into.size(), ioChunk));
  DWORD got = 0;
  // A pipe whose writer is gone reports ERROR_BROKEN_PIPE: that, too, is the end for good.
  if (!ReadFile(h, into.data(), chunk, &got, nullptr) || got == 0) return {0, error::closed};
  return {got, error::none};
}

file::~file() {
  if (handle_ != -1) CloseHandle(handleOf(handle_));
}

openResult openFile(std::string_view path) {
  if (path.empty()) return {file(), error::notFound};
  std::wstring name;
  if (!systemPath(path, name)) return {file(), error::badPath};
  // Share everything: a picture an editor still holds open must still be readable.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    DWORD attrs = GetFileAttributesW(name.c_str());
    bool folder = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return {file(), folder ? error::notFile : openError(err)};
  }
  std::uint64_t size = 0;
  std::int64_t stamp = 0;
  error err = error::none;
  // Only disk files end: CON, NUL, pipes and other devices are refused.
  if (GetFileType(h) != FILE_TYPE_DISK)
    err = error::notFile;
  else if (!stampOf(h, size, stamp))
    err = error::readFailed;
  if (err == error::none) return {file(reinterpret_cast<std::intptr_t>(h), size, stamp), err};
  CloseHandle(h);
  return {file(), err};
}

readResult readFile(file& f, std::span<char> into) {
  DWORD chunk = static_cast<DWORD>(std::min(into.size(), ioChunk));
  DWORD got = 0;
  if (!ReadFile(handleOf(f.handle()), into.data(), chunk, &got, nullptr))
    return {0, error::readFailed};
  return {got, error::none};
}

bool unchanged(const file& f, std::uint64_t given) {
  std::uint64_t size = 0;
  std::int64_t stamp = 0;
  return stampOf(handleOf(f.handle()), size, stamp) && size == f.size() && stamp == f.stamp() &&
         given == f.size();
}

bool dropsShellWords() {
  return false;
}

std::string_view lineEnd() {
  return "\r\n";
}

}  // namespace mdimage
