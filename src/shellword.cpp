#include "shellword.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mdimage {

namespace {

// Returns the word with quotes and backslashes undone; fails on blanks, open quotes, a lone "\".
std::optional<std::string> unquote(std::string_view line) {
  std::string word;
  word.reserve(line.size());
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < line.size() &&
                 std::string_view("$`\"\\").find(line[i + 1]) != std::string_view::npos) {
        word += line[++i];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\') {
      if (++i == line.size()) return std::nullopt;
      word += line[i];
    } else if (c == ' ' || c == '\t') {
      return std::nullopt;
    } else {
      word += c;
    }
  }
  if (quote != 0) return std::nullopt;
  return word;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns the local path of a file:// URI with its %-escapes decoded; fails on other hosts, and
// on an escape that decodes to a NUL or a "/" (which would name another file than the one in
// the URI).
std::optional<std::string> uriPath(std::string_view uri) {
  uri.remove_prefix(std::string_view("file://").size());
  if (uri.starts_with("localhost/")) uri.remove_prefix(std::string_view("localhost").size());
  if (!uri.starts_with('/')) return std::nullopt;
  std::string path;
  path.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    if (i + 2 >= uri.size()) return std::nullopt;
    int hi = hexValue(uri[i + 1]);
    int lo = hexValue(uri[i + 2]);
    const int byte = hi * 16 + lo;
    if (hi < 0 || lo < 0 || byte == 0 || byte == '/') return std::nullopt;
    path += static_cast<char>(byte);
    i += 2;
  }
  return path;
}

}  // namespace

std::size_t wordEnd(std::string_view text) {
  // A bare URI runs to the first blank: its quote characters are not shell quoting.
  if (text.starts_with("file://")) return std::min(text.find_first_of(" \t"), text.size());
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote == 0 && (c == ' ' || c == '\t')) return i;
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < text.size()) {
      ++i;  // an escaped character never ends the word or a quote
    }
  }
  return text.size();
}

wordResult decodeWord(std::string_view word) {
  // A bare URI is pasted as it is: its quote characters are not shell quoting.
  std::optional<std::string> path = word.starts_with("file://") ? std::string(word) : unquote(word);
  if (path && path->starts_with("file://")) path = uriPath(*path);
  // A NUL would cut the name short when it reaches the system.
  if (!path || path->empty() || path->find('\0') != std::string::npos) {
    return {std::string(), error::badPath};
  }
  return {std::move(*path), error::none};
}

wordResult shellWord(std::string_view line) {
  if (line.ends_with(' ')) line.remove_suffix(1);
  return decodeWord(line);
}

}  // namespace mdimage
