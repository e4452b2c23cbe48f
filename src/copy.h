// From opened files to the clipboard: the snippets streamed to a helper piece by piece, or
// built whole where the clipboard needs the whole text at once.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "buffer.h"
#include "platform/platform.h"

namespace mdimage {

// Bytes of a file read and encoded at a time when streaming: a multiple of 3, so that each
// piece's base64 needs no padding and the pieces join into the base64 of the whole file.
inline constexpr std::size_t pieceSize = std::size_t{3} << 18;  // 768 KiB

struct opened {
  std::vector<file> files;  // in the order named
  error err;
};

// Returns the named files opened, in order; fails at the first that can't be, keeping none.
opened openAll(std::span<const std::string> paths);

struct wholeFile {
  buffer data;
  error err;
};

// Returns every byte of the open file; fails with readFailed on a read error or when the file
// changed while it was read, and with noMemory when its bytes can't be held.
wholeFile readWhole(file& f);

// Returns every byte of the named file, read whole; fails as openFile and readWhole do.
wholeFile readWhole(std::string_view path);

enum class outcome {
  copied,      // the clipboard holds the snippets
  unreadable,  // a file could not be read whole and unchanged: the clipboard is as it was
  notCopied,   // every file was read, but the clipboard did not take the text
};

// Puts the files' snippets on the clipboard, each on its own line with an empty line between
// them, streamed or whole as the platform's clipboard takes text.
outcome copyFiles(std::span<file> files);

// The same, always streamed (copyFiles picks this where the clipboard takes a stream).
outcome streamFiles(std::span<file> files);

// The same, always built whole first (copyFiles picks this where the clipboard needs a block).
outcome copyWhole(std::span<file> files);

}  // namespace mdimage
