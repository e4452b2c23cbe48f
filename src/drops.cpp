#include "drops.h"

#include <algorithm>
#include <utility>

#include "shellword.h"

namespace mdimage {

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  return text;
}

// Returns the next Windows path from the front of rest (which starts with no blank), its double
// quotes taken out, and moves rest past it; fails on an open quote or an empty path.
bool nextWindowsPath(std::string_view& rest, std::string& path) {
  path.clear();
  bool quoted = false;
  std::size_t i = 0;
  for (; i < rest.size() && (quoted || !blank(rest[i])); ++i) {
    if (rest[i] == '"')
      quoted = !quoted;
    else
      path += rest[i];
  }
  rest.remove_prefix(i);
  // A NUL would cut the name short when it reaches the system.
  return !quoted && !path.empty() && path.find('\0') == std::string::npos;
}

// Adds the reading unless it names nothing (no path, or an empty one) or is already there.
void add(std::vector<reading>& all, reading paths) {
  if (paths.empty() || std::ranges::any_of(paths, [](const std::string& p) { return p.empty(); }))
    return;
  if (std::ranges::find(all, paths) != all.end()) return;
  all.push_back(std::move(paths));
}

}  // namespace

std::vector<reading> readings(std::string_view line, dropStyle style) {
  std::vector<reading> all;
  add(all, {std::string(trimQuotes(line))});
  if (style == dropStyle::windows) {
    add(all, windowsDrop(line).paths);
    return all;
  }
  // The bare line before the shell word: "/p/a\b.png " names that file, not "/p/ab.png".
  add(all, {std::string(bareDrop(line))});
  wordResult word = shellWord(line);
  if (word.err == error::none) add(all, {std::move(word.text)});
  add(all, shellDrop(line).paths);
  return all;
}

std::string_view trimQuotes(std::string_view line) {
  std::size_t first = line.find_first_not_of('"');
  if (first == std::string_view::npos) return {};
  std::size_t last = line.find_last_not_of('"');
  return line.substr(first, last - first + 1);
}

dropResult windowsDrop(std::string_view line) {
  dropResult drop{{}, error::none};
  std::string_view rest = skipBlanks(line);
  std::string path;
  while (!rest.empty()) {
    if (!nextWindowsPath(rest, path)) return {{}, error::badPath};
    drop.paths.push_back(std::move(path));
    rest = skipBlanks(rest);
  }
  if (drop.paths.empty()) drop.err = error::badPath;
  return drop;
}

dropResult shellDrop(std::string_view line) {
  if (line.ends_with(' ')) line.remove_suffix(1);
  // Terminals type no blank before the first word, nor more than one after the last.
  if (line.empty() || blank(line.front()) || blank(line.back())) return {{}, error::badPath};
  dropResult drop{{}, error::none};
  while (!line.empty()) {
    std::size_t end = wordEnd(line);
    wordResult word = decodeWord(line.substr(0, end));
    if (word.err != error::none) return {{}, word.err};
    drop.paths.push_back(std::move(word.text));
    line = skipBlanks(line.substr(end));
  }
  return drop;
}

std::string_view bareDrop(std::string_view line) {
  if (line.ends_with(' ')) line.remove_suffix(1);
  return line;
}

}  // namespace mdimage
