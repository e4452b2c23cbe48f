#include "snippet.h"

#include <cstring>

#include "base64.h"

namespace mdimage {

buffer markdownImage(std::span<const unsigned char> bytes) {
  const std::size_t encoded = base64Size(bytes.size());
  // The encoding starts on a cache-line boundary, so vector stores never split a line.
  buffer out(snippetOpening.size() + encoded + snippetClosing.size(), snippetOpening.size());
  char* p = out.data();
  std::memcpy(p, snippetOpening.data(), snippetOpening.size());
  encodeBase64(bytes.data(), bytes.size(), p + snippetOpening.size());
  std::memcpy(p + snippetOpening.size() + encoded, snippetClosing.data(), snippetClosing.size());
  return out;
}

}  // namespace mdimage
