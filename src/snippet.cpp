#include "snippet.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "base64.h"

namespace mdimage {

std::optional<std::size_t> snippetSize(std::size_t n) {
  constexpr std::size_t frame = snippetOpening.size() + snippetClosing.size();
  const std::size_t groups = n / 3 + (n % 3 != 0 ? 1 : 0);
  if (groups > (SIZE_MAX - frame) / 4) return std::nullopt;
  return frame + 4 * groups;
}

buffer markdownImage(std::span<const unsigned char> bytes) {
  const std::optional<std::size_t> size = snippetSize(bytes.size());
  if (!size) throw std::bad_alloc();
  const std::size_t encoded = *size - snippetOpening.size() - snippetClosing.size();
  // The encoding starts on a cache-line boundary, so vector stores never split a line.
  buffer out(*size, snippetOpening.size());
  char* p = out.data();
  std::memcpy(p, snippetOpening.data(), snippetOpening.size());
  encodeBase64(bytes.data(), bytes.size(), p + snippetOpening.size());
  std::memcpy(p + snippetOpening.size() + encoded, snippetClosing.data(), snippetClosing.size());
  return out;
}

}  // namespace mdimage
