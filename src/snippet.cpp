#include "snippet.h"

#include <cstring>

#include "base64.h"

namespace mdimage {

std::string markdownImage(std::span<const unsigned char> bytes) {
  const std::size_t encoded = base64Size(bytes.size());
  std::string text(snippetOpening.size() + encoded + snippetClosing.size(), '\0');
  char* out = text.data();
  std::memcpy(out, snippetOpening.data(), snippetOpening.size());
  encodeBase64(bytes.data(), bytes.size(), out + snippetOpening.size());
  std::memcpy(out + snippetOpening.size() + encoded, snippetClosing.data(), snippetClosing.size());
  return text;
}

}  // namespace mdimage
