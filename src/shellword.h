// How terminals on Linux and macOS type a dropped file: one shell word, or a file:// URI.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace mdimage {

struct wordResult {
  std::string text;
  error err;  // none, or badPath when the line is not one plain shell word
};

// Returns the path a dropped-file line stands for: quotes and backslashes undone, one trailing
// blank dropped, a file:// URI decoded; fails on anything else (no expansion of any kind).
wordResult shellWord(std::string_view line);

}  // namespace mdimage
