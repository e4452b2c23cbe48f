// What a line names: the readings of it tried in turn, and the forms a terminal or the Windows
// console types when one or more files are dropped on it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace mdimage {

// How the console the tool runs in types a dropped file.
enum class dropStyle {
  windows,  // the Windows console and Windows Terminal: a path with a blank in double quotes
  shell,    // Linux and macOS terminals: a shell word or a file:// URI, then one blank
};

// The paths one reading of a line names, in order: one, or several for a drop.
using reading = std::vector<std::string>;

// Returns the readings of a line in the order they are tried, no two alike and none holding an
// empty path: the line less its outer double quotes; then (shell style) the line less one
// trailing blank, the shell word, the several words of a drop; or (Windows style) the console's
// drop. Empty when the line names nothing.
std::vector<reading> readings(std::string_view line, dropStyle style);

// Returns the line with every double quote at its start and at its end cut off.
std::string_view trimQuotes(std::string_view line);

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
