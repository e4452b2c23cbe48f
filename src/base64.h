// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks) with a scalar path and
// AVX2 and AVX-512 VBMI paths picked once from what the processor offers.
#pragma once

#include <cstddef>

namespace mdimage {

enum class simd { scalar, avx2, avx512vbmi };

// Returns the length of the encoding of n bytes: 4 characters for every 3 bytes or part of 3.
constexpr std::size_t base64Size(std::size_t n) {
  return n / 3 * 4 + (n % 3 != 0 ? 4 : 0);
}

// Returns whether this processor (and its operating system) can run the given path.
bool simdSupported(simd path);

// Returns the fastest path this processor supports.
simd simdBest();

// Writes the base64Size(n) characters that encode in[0..n) to out, with the given path.
void encodeBase64(simd path, const unsigned char* in, std::size_t n, char* out);

// Writes the base64Size(n) characters that encode in[0..n) to out, with the fastest path.
void encodeBase64(const unsigned char* in, std::size_t n, char* out);

}  // namespace mdimage
