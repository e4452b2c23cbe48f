// From opened files to the clipboard: the snippets streamed piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "progress.h"

namespace mdimage {

// Bytes of a file read and encoded at a time: a multiple of 3, so that each piece's base64
// needs no padding and the pieces join into the base64 of the whole file.
inline constexpr std::size_t pieceSize = std::size_t{3} << 18;  // 768 KiB

struct opened {
  std::vector<file> files;  // in the order named
  error err;
};

// Returns the named files opened, in order; fails at the first that can't be, keeping none.
opened openAll(std::span<const std::string> paths);

// Returns the length of the text for files of these sizes: their snippets, each pair apart by
// two line ends of lineEndSize bytes; empty when it would not fit in memory's address range.
std::optional<std::uint64_t> textLength(std::span<const file> files, std::size_t lineEndSize);

enum class outcome {
  copied,      // the clipboard holds the snippets
  unreadable,  // a file could not be read whole and unchanged, or its text can't be held: the
               // clipboard is as it was
  notCopied,   // every file was read, but the clipboard did not take the text
};

// Puts the files' snippets on the clipboard, each on its own line with an empty line between
// them, made whole before the clipboard takes them; shows on `shown`, if given, how far it has got.
outcome copyFiles(std::span<file> files, progressLine* shown = nullptr);

}  // namespace mdimage
