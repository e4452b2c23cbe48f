// How terminals on Linux and macOS type a dropped file: one shell word, or a file:// URI.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace mdimage {

struct wordResult {
  std::string text;
  error err;  // none, or badPath when the line is not one plain shell word
};

// Returns the length of the shell word at the start of text: up to its first blank outside quotes
// and escapes, or all of it.
std::size_t wordEnd(std::string_view text);

// Returns the path one shell word stands for: quotes and backslashes undone, a file:// URI
// decoded; fails on blanks outside quotes, open quotes, a lone "\", an empty path, a NUL, or a
// "/" decoded from a URI.
wordResult decodeWord(std::string_view word);

// Returns the path a dropped-file line stands for: quotes and backslashes undone, one trailing
// blank dropped, a file:// URI decoded; fails on anything else (no expansion of any kind).
wordResult shellWord(std::string_view line);

}  // namespace mdimage
