// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks): a byte-at-a-time reference
// path, a portable word-at-a-time path, and AVX2, AVX-512 VBMI and NEON paths picked once from
// what the processor offers.
#pragma once

#include <cstddef>

#include "cpu.h"

namespace mdimage {

enum class simd { scalar, portable, avx2, avx512vbmi, neon };

// Returns the length of the encoding of n bytes: 4 characters for every 3 bytes or part of 3.
constexpr std::size_t base64Size(std::size_t n) {
  return n / 3 * 4 + (n % 3 != 0 ? 4 : 0);
}

// Returns the fastest path a processor with these features can run.
simd pick(features f);

// Returns whether this build and this processor (and its operating system) can run the path.
bool simdSupported(simd path);

// Returns the fastest path this processor supports.
simd simdBest();

// Writes the base64Size(n) characters that encode in[0..n) to out, with the given path; a path
// this processor cannot run falls back to the portable one.
void encodeBase64(simd path, const unsigned char* in, std::size_t n, char* out);

// Writes the base64Size(n) characters that encode in[0..n) to out, with the fastest path.
void encodeBase64(const unsigned char* in, std::size_t n, char* out);

}  // namespace mdimage
