/*
 * Builds the image text whole or in pieces: snippetSize gives the exact length to make room for,
 * and snippetPiece returns how much it wrote, so the next piece can start there.
 */
#include "snippet.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "base64.h"

namespace mdimage {

std::optional<std::size_t> snippetSize(std::size_t n) {
  constexpr std::size_t frame = snippetOpening.size() + snippetClosing.size();
  // Rounds up without adding to n first, as n + 2 could wrap: 4 bytes make 2 groups, so 23 + 8 =
  // 31.
  const std::size_t groups = n / 3 + (n % 3 != 0 ? 1 : 0);
  // Divides the room instead of multiplying groups, so the test itself cannot wrap.
  if (groups > (SIZE_MAX - frame) / 4) return std::nullopt;
  return frame + 4 * groups;
}

std::size_t snippetPiece(std::span<const unsigned char> bytes, bool first, bool last, char* out) {
  char* p = out;
  if (first) p = std::copy(snippetOpening.begin(), snippetOpening.end(), p);
  encodeBase64(bytes.data(), bytes.size(), p);
  p += base64Size(bytes.size());
  if (last) p = std::copy(snippetClosing.begin(), snippetClosing.end(), p);
  return static_cast<std::size_t>(p - out);
}

buffer markdownImage(std::span<const unsigned char> bytes) {
  const std::optional<std::size_t> size = snippetSize(bytes.size());
  if (!size) throw std::bad_alloc();
  // The encoding starts on a cache-line boundary, so vector stores never split a line.
  buffer out(*size, snippetOpening.size());
  snippetPiece(bytes, true, true, out.data());
  return out;
}

}  // namespace mdimage
