#include "drops.h"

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

}  // namespace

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
