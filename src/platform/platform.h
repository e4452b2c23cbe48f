// The few things the tool needs from the system: console lines out, raw bytes in, a whole file
// by name, and the clipboard. One implementation is linked per build.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "buffer.h"

namespace mdimage {

enum class error {
  none,
  ended,         // this one read of standard input ended (end-of-input key at a console)
  closed,        // standard input has ended for good
  notFound,      // no file by that name, or an empty name
  noAccess,      // the file exists but may not be opened
  notFile,       // a folder, a device, a pipe: nothing a whole-file read can finish
  readFailed,    // open, then a read error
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

struct fileResult {
  buffer data;  // the file's bytes, held for one pass
  error err;
};

// Writes text plus "\n" to standard output in one write; fails when the output is gone.
error writeLine(std::string_view text);

// Reads what standard input has ready (at least one byte, unless it ends) into `into`.
inputResult readInput(std::span<char> into);

// Returns every byte of the named file (relative to the working directory), or why it can't.
fileResult readFile(std::string_view path);

// Replaces the clipboard's contents with the pieces of UTF-8 text joined in order (each piece
// whole UTF-8); fails when the clipboard did not take them.
error writeClipboard(std::span<const std::string_view> pieces);

// Replaces the clipboard's contents with the text; fails when the clipboard did not take it.
inline error writeClipboard(std::string_view text) {
  return writeClipboard(std::span<const std::string_view>(&text, 1));
}

// Returns the line end of the system's text: "\r\n" on Windows, "\n" elsewhere.
std::string_view lineEnd();

// True where terminals insert a dropped file as a shell word (quoted, escaped, trailing blank).
bool dropsShellWords();

}  // namespace mdimage
