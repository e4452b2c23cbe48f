#include "memory.h"

#include <algorithm>
#include <cstring>

namespace mdimage {

namespace memory {

system& state() {
  static system s;
  return s;
}

void feed(std::string bytes) {
  state().reads.push_back({bytes.size(), error::none});
  state().readBytes.push_back(std::move(bytes));
}

void endOnce() {
  state().reads.push_back({0, error::ended});
  state().readBytes.emplace_back();
}

}  // namespace memory

error writeLine(std::string_view text) {
  auto& s = memory::state();
  if (s.outputBudget == 0) return error::writeFailed;
  if (s.outputBudget > 0) --s.outputBudget;
  s.writes.push_back(std::string(text) + "\n");
  return error::none;
}

inputResult readInput(std::span<char> into) {
  auto& s = memory::state();
  if (s.reads.empty()) return {0, error::closed};
  inputResult r = s.reads.front();
  std::string& bytes = s.readBytes.front();
  std::size_t n = std::min(into.size(), bytes.size());
  std::memcpy(into.data(), bytes.data(), n);
  if (n < bytes.size()) {  // the rest waits for the next read, as a pipe would hold it
    bytes.erase(0, n);
    return {n, error::none};
  }
  s.reads.pop_front();
  s.readBytes.pop_front();
  return {n, r.err};
}

fileResult readFile(std::string_view path) {
  auto& s = memory::state();
  const std::string name(path);
  s.opened.push_back(name);
  if (s.folders.count(name) != 0) return {buffer(), error::notFile};
  if (s.locked.count(name) != 0) return {buffer(), error::noAccess};
  auto it = s.files.find(name);
  if (it == s.files.end()) return {buffer(), error::notFound};
  buffer data(it->second.size(), 0);
  std::memcpy(data.data(), it->second.data(), it->second.size());
  return {std::move(data), error::none};
}

error writeClipboard(std::span<const std::string_view> pieces) {
  auto& s = memory::state();
  ++s.clipboardWrites;
  if (!s.clipboardWorks) return error::noClipboard;
  s.clipboard.clear();
  for (std::string_view piece : pieces) s.clipboard += piece;
  return error::none;
}

bool dropsShellWords() {
  return memory::state().shellWords;
}

std::string_view lineEnd() {
  return memory::state().lineEnd;
}

}  // namespace mdimage
