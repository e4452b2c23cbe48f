// The snippet against an independent decoder, on every encoder path this processor has:
// frame, length formula, alphabet, and decode(encode(x)) == x.
#include <cstdlib>
#include <string>

#include "base64.h"
#include "decode.h"
#include "snippet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const mdimage::buffer text = mdimage::markdownImage({data, size});
  const std::string_view t = text.view();
  // 23 is the 22-character opening plus the closing parenthesis, and the division rounds up: 4
  // bytes give 23 + 4 * 2 = 31. Passing this also keeps the subtraction in substr below from
  // wrapping.
  if (t.size() != 23 + 4 * ((size + 2) / 3)) std::abort();
  if (!t.starts_with("![](data:image;base64,") || !t.ends_with(")")) std::abort();
  const std::string_view encoding = t.substr(22, t.size() - 23);
  if (encoding.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
      std::string_view::npos) {
    std::abort();
  }
  if (mdimage::testing::decode(encoding) != bytes) std::abort();
  for (auto path : {mdimage::simd::scalar, mdimage::simd::portable, mdimage::simd::avx2,
                    mdimage::simd::avx512vbmi, mdimage::simd::neon}) {
    // An unsupported path would fall back to the portable one and only test that again.
    if (!mdimage::simdSupported(path)) continue;
    // "#" is outside the alphabet, so a character that a path leaves unwritten shows up as a
    // mismatch.
    std::string out(mdimage::base64Size(size), '#');
    mdimage::encodeBase64(path, data, size, out.data());
    if (out != encoding) std::abort();
  }
  return 0;
}
