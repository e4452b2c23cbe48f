#include "drops.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace mdimage {
namespace {

using paths = std::vector<std::string>;

struct dropCase {
  std::string_view line;
  paths expected;
};

TEST(WindowsDrop, ReadsWhatTheConsoleTypesForADrop) {
  const dropCase cases[] = {
      {"\"C:\\a b.png\" C:\\c.png", {"C:\\a b.png", "C:\\c.png"}},
      {"\"C:\\a b.png\" ", {"C:\\a b.png"}},
      {" \tC:\\x.png   \"D:\\图片\\猫 1.png\"  ", {"C:\\x.png", "D:\\图片\\猫 1.png"}},
      {"C:\\x.png\tC:\\y.png", {"C:\\x.png", "C:\\y.png"}},
      {"C:\\\"a b\"\\c.png", {"C:\\a b\\c.png"}},
      {"\"C:\\it's (1).png\" 'C:\\q.png'", {"C:\\it's (1).png", "'C:\\q.png'"}},
      // Backslashes are folder separators, never escapes.
      {"C:\\a\\ b.png", {"C:\\a\\", "b.png"}},
      {"\\\\server\\share\\x.png Z:\\tmp\\y.png", {"\\\\server\\share\\x.png", "Z:\\tmp\\y.png"}},
      // Bare, a name with a blank splits: the loop reads the line whole before this.
      {"C:\\a b.png", {"C:\\a", "b.png"}},
      {"%TEMP%\\*.png ~\\x", {"%TEMP%\\*.png", "~\\x"}},
  };
  for (const auto& [line, expected] : cases) {
    dropResult drop = windowsDrop(line);
    EXPECT_EQ(drop.err, error::none) << line;
    EXPECT_EQ(drop.paths, expected) << line;
  }
}

TEST(WindowsDrop, RefusesLinesNoDropTypes) {
  const std::string_view lines[] = {
      "",
      "   ",
      "\"C:\\open",
      "\"\"",
      "\"\" C:\\a.png",
      "C:\\a.png \"",
      std::string_view("a\0b", 3),
  };
  for (auto line : lines) {
    dropResult drop = windowsDrop(line);
    EXPECT_EQ(drop.err, error::badPath) << line;
    EXPECT_TRUE(drop.paths.empty()) << line;
  }
}

TEST(ShellDrop, ReadsWhatTerminalsTypeForADrop) {
  const dropCase cases[] = {
      // GNOME Terminal, xfce4-terminal, Konsole
      {"'/p/a b.png' '/p/c.png' ", {"/p/a b.png", "/p/c.png"}},
      // iTerm2, Terminal.app, WezTerm
      {"/p/a\\ b.png /p/c.png ", {"/p/a b.png", "/p/c.png"}},
      {"'/home/u/图片/猫 1.png' /home/u/图片/狗.png '/p/it'\\''s.png' ",
       {"/home/u/图片/猫 1.png", "/home/u/图片/狗.png", "/p/it's.png"}},
      {"\"/p/x \\\"y\\\".png\" /p/z", {"/p/x \"y\".png", "/p/z"}},
      // URIs: a bare one ends at a blank, and its quote characters are plain.
      {"file:///p/a%20b.png file:///p/it's.png", {"/p/a b.png", "/p/it's.png"}},
      {"'file:///p/%E5%9B%BE.png' /p/c.png ", {"/p/图.png", "/p/c.png"}},
      {"'/p/a b.png' ", {"/p/a b.png"}},
      {"/p/a  /p/b\t/p/c", {"/p/a", "/p/b", "/p/c"}},
      {"~/a.png $HOME/*.png", {"~/a.png", "$HOME/*.png"}},
      // Bare, a name with a blank splits: the loop tries the whole line first.
      {"/p/a b.png", {"/p/a", "b.png"}},
  };
  for (const auto& [line, expected] : cases) {
    dropResult drop = shellDrop(line);
    EXPECT_EQ(drop.err, error::none) << line;
    EXPECT_EQ(drop.paths, expected) << line;
  }
}

TEST(ShellDrop, RefusesLinesNoDropTypes) {
  const std::string_view lines[] = {
      "",
      " ",
      " /p/a",
      "/p/a  ",
      "/p/a\t",
      "'/p/open /p/b",
      "/p/a /p/b\\",
      "'' /p/b",
      "/p/a file://host/x.png",
      "/p/a file:///x%00",
      "/p/a \"/p/b\\\"",
  };
  for (auto line : lines) {
    dropResult drop = shellDrop(line);
    EXPECT_EQ(drop.err, error::badPath) << line;
    EXPECT_TRUE(drop.paths.empty()) << line;
  }
}

TEST(TrimQuotes, CutsOnlyOuterDoubleQuotes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\"a b\"", "a b"}, {"\"\"\"a\"\"", "a"}, {"a\"b", "a\"b"}, {"\"a\"b\"", "a\"b"},
      {"\" a \"", " a "}, {"\"\"\"", ""},       {"'a'", "'a'"},   {"\"a", "a"},
      {"", ""},           {"\ta\t", "\ta\t"},
  };
  for (auto [line, path] : cases) EXPECT_EQ(trimQuotes(line), path) << line;
}

TEST(BareDrop, DropsOneTrailingBlankOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/p/a b.png ", "/p/a b.png"}, {"/p/a b.png  ", "/p/a b.png "},
      {"'/p/a' ", "'/p/a'"},         {" /p/a", " /p/a"},
      {"/p/a\t", "/p/a\t"},          {"", ""},
  };
  for (auto [line, path] : cases) EXPECT_EQ(bareDrop(line), path) << line;
}

}  // namespace
}  // namespace mdimage
