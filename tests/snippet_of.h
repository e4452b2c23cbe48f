// The snippet of some bytes as text, for tests that compare what reached the clipboard.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "snippet.h"

namespace mdimage {

// Returns the whole snippet of the bytes; fails as markdownImage does.
inline std::string snippetOf(std::string_view bytes) {
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  return std::string(markdownImage(std::span(data, bytes.size())).view());
}

}  // namespace mdimage
