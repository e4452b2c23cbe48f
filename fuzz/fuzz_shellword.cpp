// Path cleaning and the reading of dropped-file text: never a crash, never a read outside the
// line, and results that can only have come from the line, with no "/" the line does not hold.
// The readings of a line: never an empty path, never the same reading twice, the line less its
// quotes always first.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "drops.h"
#include "shellword.h"

namespace {

// Returns whether every character of part appears in whole, in order.
bool subsequence(std::string_view part, std::string_view whole) {
  std::size_t i = 0;
  for (char c : whole) {
    if (i < part.size() && part[i] == c) ++i;
  }
  return i == part.size();
}

// Returns whether the paths hold no more "/" than the line: a URI's escapes never make one.
bool slashesFromLine(std::string_view paths, std::string_view line) {
  return std::ranges::count(paths, '/') <= std::ranges::count(line, '/');
}

// Checks the readings of the line in one style.
void checkReadings(std::string_view line, mdimage::dropStyle style) {
  const std::vector<mdimage::reading> all = mdimage::readings(line, style);
  const std::string_view typed = mdimage::trimQuotes(line);
  // The line less its quotes comes first, unless that is empty.
  if (!typed.empty() && (all.empty() || all.front() != mdimage::reading{std::string(typed)})) {
    std::abort();
  }
  const bool escapes = line.find('%') != std::string_view::npos;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].empty()) std::abort();
    std::string joined;
    for (const std::string& p : all[i]) {
      if (p.empty()) std::abort();
      joined += p;
    }
    if (joined.size() > line.size() || (!escapes && !subsequence(joined, line))) std::abort();
    if (!slashesFromLine(joined, line)) std::abort();
    if (std::find(all.begin() + static_cast<std::ptrdiff_t>(i) + 1, all.end(), all[i]) !=
        all.end()) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data),
                         size);  // exact size: ASan sees overreads
  const std::string_view path = mdimage::trimQuotes(line);
  if (!path.empty()) {
    if (path.data() < line.data() || path.data() + path.size() > line.data() + line.size()) {
      std::abort();
    }
    if (path.front() == '"' || path.back() == '"') std::abort();
  }
  const mdimage::wordResult word = mdimage::shellWord(line);
  if (word.err == mdimage::error::none) {
    if (word.text.empty() || word.text.size() > line.size()) std::abort();
    // Unquoting only removes characters; only a URI's %-escapes turn into others.
    if (line.find('%') == std::string::npos && !subsequence(word.text, line)) std::abort();
    if (word.text.find('\0') != std::string::npos) std::abort();
    if (!slashesFromLine(word.text, line)) std::abort();
  }
  // A drop's paths are all non-empty, NUL-free and, without %-escapes, taken from the line in
  // order: only quotes, escapes and blanks are left out.
  const bool escapes = line.find('%') != std::string::npos;
  const mdimage::dropResult windows = mdimage::windowsDrop(line);
  for (const mdimage::dropResult& drop : {windows, mdimage::shellDrop(line)}) {
    if ((drop.err == mdimage::error::none) == drop.paths.empty()) std::abort();
    std::string all;
    for (const std::string& p : drop.paths) {
      if (p.empty() || p.find('\0') != std::string::npos) std::abort();
      all += p;
    }
    if (all.size() > line.size() || (!escapes && !subsequence(all, line))) std::abort();
    if (!slashesFromLine(all, line)) std::abort();
  }
  for (const std::string& p : windows.paths) {
    if (p.find('"') != std::string::npos) std::abort();
  }
  const std::string_view bare = mdimage::bareDrop(line);
  if (bare.data() != line.data() || line.size() - bare.size() > 1) std::abort();
  for (auto style : {mdimage::dropStyle::shell, mdimage::dropStyle::windows}) {
    checkReadings(line, style);
  }
  return 0;
}
