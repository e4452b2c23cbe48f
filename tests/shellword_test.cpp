/*
 * Runs shellWord over two tables, one of lines that must decode to a path and one of lines that
 * must be refused. A decoded row checks both the error and the text, a refused row only that the
 * error is badPath. The input line is printed on failure, since rows have no names.
 */
#include "shellword.h"

#include <gtest/gtest.h>

namespace mdimage {
namespace {

TEST(ShellWord, DecodesWhatTerminalsTypeForADrop) {
  // One trailing space is dropped, while ~, $HOME and * come back unexpanded. Within double quotes
  // a backslash goes before a quote or $ but stays before n.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"'/home/u/a b.png' ", "/home/u/a b.png"},            // GNOME Terminal, xfce4-terminal
      {"/home/u/a\\ b\\(1\\).png ", "/home/u/a b(1).png"},  // iTerm2, Terminal.app, WezTerm
      {"/home/u/plain.png ", "/home/u/plain.png"},          // alacritty
      {"'/it'\\''s.png' ", "/it's.png"},
      {"\"/a \\\"q\\\" \\$x \\n.png\"", "/a \"q\" $x \\n.png"},
      {"file:///home/u/%E5%9B%BE%20x.png", "/home/u/图 x.png"},
      {"file://localhost/tmp/a.png", "/tmp/a.png"},
      {"'file:///tmp/a%2Eb'", "/tmp/a.b"},
      {"file:///tmp/it's%20(1).png ", "/tmp/it's (1).png"},
      {"~/a.png", "~/a.png"},
      {"$HOME/*.png", "$HOME/*.png"},
  };
  for (auto [line, path] : cases) {
    wordResult word = shellWord(line);
    EXPECT_EQ(word.err, error::none) << line;
    EXPECT_EQ(word.text, path) << line;
  }
}

TEST(ShellWord, RefusesWhatIsNotOneWord) {
  // Two trailing spaces are refused, though one is accepted above.
  const std::string_view lines[] = {
      "",
      " ",
      "a b",
      "'open",
      "\"open",
      "a\\",
      "a  ",
      "file://host/a.png",
      "file:///a%2",
      "file:///a%zz",
      "file:///a%00b",
      // A decoded "/" would name another file than the one dropped.
      "file:///tmp/a%2Fb.png",
      "file:///tmp/a%2fb.png",
      "''",
      "file://",
  };
  for (auto line : lines) EXPECT_EQ(shellWord(line).err, error::badPath) << line;
}

}  // namespace
}  // namespace mdimage
