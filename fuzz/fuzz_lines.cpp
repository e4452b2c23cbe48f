// Line input fed arbitrary bytes in arbitrary read sizes, with end-of-input keys, checked
// against a plain model of the rules: lines end at "\n" (a "\r" before it dropped), a line
// with no "\n" in 4096 bytes is cut there (a final "\r" dropped), an end-of-input key gives
// what was read so far (maybe nothing), and input read ahead is kept. A line cut at 4096 bytes
// is marked cut, and so is every piece after it up to the next line end or end-of-input key;
// and so is a line of 4095 bytes (a final "\r" not counted) and its line end, all a Linux
// terminal keeps of a longer one. A "\r" that fills the buffer and the "\n" after it are one
// line end: the line ends there.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mdimage.h"

namespace {

struct event {
  std::string bytes;  // what one read yields
  bool endKey;        // or: one read that ends with nothing
};

std::string dropCr(std::string s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// Cuts the lines of one stretch of input between end-of-input keys, noting which were cut.
void modelStretch(std::string rest, bool endsWithKey, std::vector<std::string>& lines,
                  std::vector<bool>& cuts) {
  bool afterCut = false;
  for (;;) {
    const std::size_t window = std::min(rest.size(), mdimage::lineLimit);
    const std::size_t nl = rest.find('\n');
    if (nl != std::string::npos && nl < window) {
      lines.push_back(dropCr(rest.substr(0, nl)));
      cuts.push_back(afterCut || lines.back().size() == mdimage::lineLimit - 1);
      afterCut = false;
      rest.erase(0, nl + 1);
    } else if (rest.size() >= mdimage::lineLimit) {
      lines.push_back(dropCr(rest.substr(0, mdimage::lineLimit)));
      cuts.push_back(true);
      const bool crlf = rest[mdimage::lineLimit - 1] == '\r' && rest.size() > mdimage::lineLimit &&
                        rest[mdimage::lineLimit] == '\n';
      afterCut = !crlf;
      rest.erase(0, mdimage::lineLimit + (crlf ? 1 : 0));
    } else {
      if (endsWithKey || !rest.empty()) {
        lines.push_back(rest);
        cuts.push_back(afterCut);
      }
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<event> events;
  while (in.remaining_bytes() > 0 && events.size() < 200) {
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
      events.push_back({{}, true});
    } else {
      events.push_back({in.ConsumeRandomLengthString(6000), false});
      if (events.back().bytes.empty()) events.pop_back();
    }
  }
  std::vector<std::string> expected;
  std::vector<bool> expectedCuts;
  std::string stretch;
  for (const event& e : events) {
    if (!e.endKey) {
      stretch += e.bytes;
      continue;
    }
    modelStretch(stretch, true, expected, expectedCuts);
    stretch.clear();
  }
  modelStretch(stretch, false, expected, expectedCuts);

  std::size_t next = 0;
  std::string pending;
  mdimage::lineReader reader([&](std::span<char> into) -> mdimage::inputResult {
    if (pending.empty()) {
      if (next == events.size()) return {0, mdimage::error::closed};
      const event& e = events[next++];
      if (e.endKey) return {0, mdimage::error::ended};
      pending = e.bytes;
    }
    const std::size_t n = std::min(pending.size(), into.size());
    std::copy_n(pending.begin(), n, into.begin());
    pending.erase(0, n);
    return {n, mdimage::error::none};
  });
  std::vector<std::string> got;
  std::vector<bool> gotCuts;
  for (auto line = reader.next(); line.err != mdimage::error::closed; line = reader.next()) {
    if (line.text.size() > mdimage::lineLimit) std::abort();
    got.push_back(std::move(line.text));
    gotCuts.push_back(line.cut);
    if (got.size() > expected.size() + 1) break;
  }
  if (got != expected || gotCuts != expectedCuts) {
    std::fprintf(stderr, "expected %zu lines, got %zu\n", expected.size(), got.size());
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
      std::fprintf(
          stderr, "%zu: [%s]%s [%s]%s\n", i, i < expected.size() ? expected[i].c_str() : "-",
          i < expected.size() && expectedCuts[i] ? " cut" : "",
          i < got.size() ? got[i].c_str() : "-", i < got.size() && gotCuts[i] ? " cut" : "");
    }
    std::abort();
  }
  return 0;
}
