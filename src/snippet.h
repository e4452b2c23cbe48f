// The Markdown image text: the file's bytes as a base64 data URI inside an image.
#pragma once

#include <span>
#include <string_view>

#include "buffer.h"

namespace mdimage {

inline constexpr std::string_view snippetOpening = "![](data:image;base64,";
inline constexpr std::string_view snippetClosing = ")";

// Returns "![](data:image;base64," + base64 of the bytes + ")"; throws only std::bad_alloc.
buffer markdownImage(std::span<const unsigned char> bytes);

}  // namespace mdimage
