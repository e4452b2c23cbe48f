// Windows console input decoding: UTF-16 units in arbitrary reads become the same UTF-8 as
// an independent whole-text conversion, whatever the read sizes, with Ctrl+Z at a line start
// ending one read and dropping its line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "utf16.h"

namespace {

// Independent reference: whole text at once, "|" for each end-of-input key.
std::string reference(const std::u16string& units) {
  std::string out;
  bool lineStart = true;
  bool skipping = false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (skipping) {
      if (u == u'\n') skipping = false, lineStart = true;
      continue;
    }
    if (u == 0x1A && lineStart) {
      out += '|';
      skipping = true;
      continue;
    }
    char32_t c = u;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      c = 0xFFFD;
    }
    mdimage::appendUtf8(c, out);
    lineStart = u == u'\n';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::u16string> reads;
  std::u16string all;
  while (in.remaining_bytes() > 1 && reads.size() < 100) {
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, 64);
    std::u16string r;
    for (std::size_t i = 0; i < n && in.remaining_bytes() >= 2; ++i) {
      // Mostly the interesting units: line ends, Ctrl+Z, surrogates, ASCII, CJK.
      const char16_t pick[] = {u'\n', u'\r', 0x1A, 0xD83D, 0xDE00, u'a', 0x56FE, 0xDBFF, 0xDC00};
      const uint16_t raw = in.ConsumeIntegral<uint16_t>();
      r += raw % 4 == 0 ? static_cast<char16_t>(raw) : pick[raw % 9];
    }
    all += r;
    reads.push_back(std::move(r));
  }
  mdimage::consoleDecoder dec;
  std::string got;
  for (std::u16string_view units : reads) {
    while (!units.empty()) {
      const std::size_t used = dec.feed(units, got);
      if (used == 0 || used > units.size()) std::abort();
      units.remove_prefix(used);
      if (dec.ended()) got += '|';
    }
  }
  dec.flush(got);
  if (got != reference(all)) std::abort();
  return 0;
}
