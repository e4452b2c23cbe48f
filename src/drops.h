// What a terminal types when one or more files are dropped on it, read back as the paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace mdimage {

struct dropResult {
  std::vector<std::string> paths;  // in the order dropped; at least one unless err is set
  error err;                       // none, or badPath when the line is no drop of this style
};

// Returns the paths of a drop on the Windows console or Windows Terminal: separated by blanks, a
// path with a blank in double quotes, blanks at either end ignored; fails on an open quote or an
// empty path.
dropResult windowsDrop(std::string_view line);

// Returns the paths of a drop on a Linux or macOS terminal: shell words (or file:// URIs)
// separated by blanks, one trailing blank ignored; fails when a word does not decode.
dropResult shellDrop(std::string_view line);

// Returns the one path of a drop typed bare, as alacritty does: the line less one trailing blank.
std::string_view bareDrop(std::string_view line);

}  // namespace mdimage
