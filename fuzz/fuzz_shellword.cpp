// Path cleaning and the reading of dropped-file text: never a crash, never a read outside the
// line, and results that can only have come from the line.
#include <cstdlib>
#include <string>
#include <string_view>

#include "mdimage.h"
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
    const bool escapes = line.find('%') != std::string::npos;
    if (!escapes && !subsequence(word.text, line)) std::abort();
    if (word.text.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
