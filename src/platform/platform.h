// The few things the tool needs from the system: console lines out, raw bytes in, files opened
// by name and read in pieces, and the clipboard. One implementation is linked per build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

namespace mdimage {

enum class error {
  none,
  ended,         // this one read of standard input ended (end-of-input key at a console)
  closed,        // standard input has ended for good
  notFound,      // no file by that name, or an empty name
  noAccess,      // the file exists but may not be opened
  notFile,       // a folder, a device, a pipe: nothing a whole-file read can finish
  readFailed,    // open, then a read error, or the file changed while it was read
  noMemory,      // an allocation failed
  badPath,       // a path that can't be turned into a system path
  noClipboard,   // no clipboard reachable: no display, no helper
  busy,          // another program held the clipboard for too long
  helperFailed,  // the clipboard helper failed, crashed or hung
  writeFailed,   // standard output refused the text
};

struct inputResult {
  std::size_t size;  // bytes placed at the start of the buffer
  error err;         // none, ended (nothing this time) or closed (nothing ever again)
};

// A regular file open for reading, with its size and modification time as they were at open.
// Closed when it goes out of scope.
class file {
 public:
  file() = default;
  file(std::intptr_t handle, std::uint64_t size, std::int64_t stamp)
      : handle_(handle), size_(size), stamp_(stamp) {}
  file(file&& o) noexcept { swap(o); }
  file& operator=(file&& o) noexcept {
    swap(o);  // what this held is closed with o
    return *this;
  }
  file(const file&) = delete;
  file& operator=(const file&) = delete;
  ~file();  // closes the handle, in the platform's own way

  std::intptr_t handle() const { return handle_; }
  std::uint64_t size() const { return size_; }
  std::int64_t stamp() const { return stamp_; }

 private:
  void swap(file& o) noexcept {
    std::swap(handle_, o.handle_);
    std::swap(size_, o.size_);
    std::swap(stamp_, o.stamp_);
  }

  std::intptr_t handle_ = -1;  // the system's handle; -1 when nothing is open
  std::uint64_t size_ = 0;
  std::int64_t stamp_ = 0;  // modification time, in the system's own units
};

struct openResult {
  file opened;
  error err;
};

struct readResult {
  std::size_t size;  // bytes placed at the start of the span; 0 at the end of the file
  error err;
};

// Writes text plus "\n" to standard output in one write; fails when the output is gone.
error writeLine(std::string_view text);

// Writes text to standard output as it stands, with no line end (a line redrawn in place), at
// a terminal or console only; "\033[32M" (delete 32 rows from the cursor's, at a row's start)
// and "\033[?7l" / "\033[?7h" (the wrap at the row's end off / on) work on the Windows console
// too.
// Fails when the output is gone.
error writeStatus(std::string_view text);

// Returns the width in columns of the terminal or console that standard output shows on; 0 when
// it shows on none (a pipe, a file).
int outputColumns();

// Sets what is written to standard output when a signal, Ctrl+C or a closed console ends
// the tool, to take a status line off the screen; empty: nothing.
void setEndingText(std::string_view text);

// Keeps what is typed at the terminal that standard input reads off the screen (true), so that
// it can't mix with a status line, or lets it on again (false). What was typed in between is then
// shown by readInput as it hands it out, each line after the prompt that answers it, as the
// terminal would have echoed it then. Nothing where standard input is no terminal of this
// process's foreground, or where the console echoes only as it is read (Windows).
void quietTyping(bool quiet);

// Reads what standard input has ready (at least one byte, unless it ends) into `into`.
inputResult readInput(std::span<char> into);

// True where standard input is a terminal or console, which may keep only part of a long line.
bool inputIsTerminal();

// Opens the named regular file (relative to the working directory) for reading; fails with
// notFound, noAccess, notFile (folders, devices, pipes), badPath or readFailed.
openResult openFile(std::string_view path);

// Reads the file's next bytes into `into` (at least one, unless the file has ended); fails with
// readFailed.
readResult readFile(file& f, std::span<char> into);

// Returns whether the file still has the size and modification time it had at open, and
// `given`, the bytes read from it to its end, is that size.
bool unchanged(const file& f, std::uint64_t given);

// A text made piece by piece where the clipboard will take it from (Windows: the clipboard's own
// block; Linux, macOS: an anonymous memory file), handed over only once it is whole: a text that
// is given up, or a tool that dies before the hand-over, leaves the clipboard as it was.
struct clipboardStream {
  std::intptr_t text = -1;    // Linux, macOS: the anonymous file the text is made in
  void* block = nullptr;      // Windows: the clipboard's memory, while it is filled
  char16_t* units = nullptr;  // Windows: that memory, locked
  std::uint64_t length = 0;   // the text's length in bytes, as promised at the start
  std::uint64_t given = 0;    // bytes of text taken so far
};

struct streamResult {
  clipboardStream stream;
  error err;
};

// Told, while the clipboard takes a finished text, how many of its bytes it has taken so far.
using takenFn = std::function<void(std::uint64_t taken)>;

// Starts a text of `length` bytes for the clipboard; fails with noClipboard when no clipboard is
// reachable or it can't take a text that long, and with noMemory when the text can't be held.
streamResult startClipboard(std::uint64_t length);

// Adds the next piece of text; fails with helperFailed when it can't be kept, or when the piece
// goes past the length promised.
error writeClipboard(clipboardStream& s, std::string_view piece);

// Hands the whole text to the clipboard, telling `taken` (if set) how far it has got while it
// waits; fails with helperFailed (or busy, where another program holds the clipboard, or
// noClipboard) when the clipboard did not take it, and then leaves it as it was.
error finishClipboard(clipboardStream& s, const takenFn& taken = {});

// Drops the text before it is whole: the clipboard keeps what it held.
void abortClipboard(clipboardStream& s);

// Returns the line end of the system's text: "\r\n" on Windows, "\n" elsewhere.
std::string_view lineEnd();

// True where terminals insert a dropped file as a shell word (quoted, escaped, trailing blank).
bool dropsShellWords();

}  // namespace mdimage
