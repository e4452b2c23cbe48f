#include "drops.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace mdimage {
namespace {

using paths = std::vector<std::string>;

// The path of the i-th file of a long drop, with a blank in its name: "/p/xx…x 012.png".
std::string longName(dropStyle style, int i, std::size_t size) {
  std::string name = style == dropStyle::shell ? "/p/" : "C:\\p\\";
  const std::string number = std::to_string(1000 + i).substr(1);
  name.append(size - name.size() - number.size() - 5, 'x');
  name.append(" ").append(number).append(".png");
  return name;
}

// A drop of files as a terminal (GNOME's quoted form) or the Windows console types it, each
// name with its quotes and blank taking `width` bytes.
std::string longDrop(dropStyle style, int files, std::size_t width) {
  const char quote = style == dropStyle::shell ? '\'' : '"';
  std::string line;
  for (int i = 0; i < files; ++i) {
    line.push_back(quote);
    line.append(longName(style, i, width - 3)).push_back(quote);
    line.push_back(' ');
  }
  return line;
}

struct readingCase {
  std::string line;
  dropStyle style;
  std::vector<paths> expected;
};

// A drop of 60 files in one style, longer than the buffer: whole, it reads as any drop.
readingCase longDropCase(dropStyle style) {
  const std::string whole = longDrop(style, 60, 100);
  paths dropped;
  for (int i = 0; i < 60; ++i) dropped.push_back(longName(style, i, 97));
  if (style == dropStyle::shell)
    return {whole, style, {{whole}, {whole.substr(0, whole.size() - 1)}, dropped}};
  return {whole, style, {{whole.substr(1)}, dropped}};
}

TEST(Readings, WhatALineNamesInTheOrderTried) {
  const auto shell = dropStyle::shell;
  const auto windows = dropStyle::windows;
  std::vector<readingCase> cases = {
      // A folder's name with a blank, beside files named as its halves.
      {"a b.png", shell, {{"a b.png"}, {"a", "b.png"}}},
      {"a b.png", windows, {{"a b.png"}, {"a", "b.png"}}},
      // A bare name with a backslash, as alacritty types it: the name before the shell word.
      {"/p/a\\b.png ", shell, {{"/p/a\\b.png "}, {"/p/a\\b.png"}, {"/p/ab.png"}}},
      {"C:\\p\\a.png ", windows, {{"C:\\p\\a.png "}, {"C:\\p\\a.png"}}},
      // GNOME Terminal, xfce4-terminal, Konsole
      {"'/p/a b.png' ", shell, {{"'/p/a b.png' "}, {"'/p/a b.png'"}, {"/p/a b.png"}}},
      {"'/p/a b.png' '/p/c.png' ",
       shell,
       {{"'/p/a b.png' '/p/c.png' "}, {"'/p/a b.png' '/p/c.png'"}, {"/p/a b.png", "/p/c.png"}}},
      // iTerm2, Terminal.app, WezTerm
      {"/p/a\\ b.png ", shell, {{"/p/a\\ b.png "}, {"/p/a\\ b.png"}, {"/p/a b.png"}}},
      {"/p/a\\ b.png /p/c.png ",
       shell,
       {{"/p/a\\ b.png /p/c.png "}, {"/p/a\\ b.png /p/c.png"}, {"/p/a b.png", "/p/c.png"}}},
      // alacritty: bare, then one blank
      {"/p/a b.png ", shell, {{"/p/a b.png "}, {"/p/a b.png"}, {"/p/a", "b.png"}}},
      // file:// URIs
      {"file:///p/a%20b.png", shell, {{"file:///p/a%20b.png"}, {"/p/a b.png"}}},
      {"file:///p/a.png file:///p/%E5%9B%BE.png",
       shell,
       // (a URI runs to the line's end when the line is taken as one word)
       {{"file:///p/a.png file:///p/%E5%9B%BE.png"},
        {"/p/a.png file:///p/图.png"},
        {"/p/a.png", "/p/图.png"}}},
      // Typed or pasted with double quotes, and a plain path: one reading, the rest alike.
      {"\"/p/a b.png\"", shell, {{"/p/a b.png"}, {"\"/p/a b.png\""}}},
      {"/p/c.png", shell, {{"/p/c.png"}}},
      {"C:\\c.png", windows, {{"C:\\c.png"}}},
      // The Windows console
      {"\"C:\\a b.png\"", windows, {{"C:\\a b.png"}}},
      {"\"C:\\a b.png\" ", windows, {{"C:\\a b.png\" "}, {"C:\\a b.png"}}},
      {"\"C:\\a b.png\" C:\\c.png",
       windows,
       {{"C:\\a b.png\" C:\\c.png"}, {"C:\\a b.png", "C:\\c.png"}}},
      // Shell quoting means nothing on Windows.
      {"'/p/a b.png' ", windows, {{"'/p/a b.png' "}, {"'/p/a", "b.png'"}}},
      // Nothing named, or only a name of quotes.
      {"", shell, {}},
      {"", windows, {}},
      {"\"\"", windows, {}},
      {"\"\"", shell, {{"\"\""}}},
      // A URI whose escapes decode to a "/": taken as typed only.
      {"file:///p/a%2Fb.png", shell, {{"file:///p/a%2Fb.png"}}},
  };
  for (dropStyle style : {shell, windows}) cases.push_back(longDropCase(style));
  for (const readingCase& c : cases) {
    EXPECT_EQ(readings(c.line, c.style), c.expected)
        << c.line.substr(0, 80) << (c.style == shell ? " shell" : " windows");
  }
}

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
