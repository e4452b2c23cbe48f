// The Markdown image text: the file's bytes as a base64 data URI inside an image.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "buffer.h"

namespace mdimage {

inline constexpr std::string_view snippetOpening = "![](data:image;base64,";
inline constexpr std::string_view snippetClosing = ")";

// Returns the snippet's length for n bytes, 23 + 4 * ceil(n / 3); empty when that length would
// not fit in size_t.
std::optional<std::size_t> snippetSize(std::size_t n);

// Writes the text of one piece of a file's bytes to out and returns its length: the base64 of
// the bytes, after the opening when first, and before the closing when last. Every piece but
// the last must be a multiple of 3 bytes long; out needs room for snippetSize(bytes.size()).
std::size_t snippetPiece(std::span<const unsigned char> bytes, bool first, bool last, char* out);

// Returns "![](data:image;base64," + base64 of the bytes + ")", as one piece that is first and
// last; throws only std::bad_alloc, also when the snippet would be too long for size_t.
buffer markdownImage(std::span<const unsigned char> bytes);

}  // namespace mdimage
