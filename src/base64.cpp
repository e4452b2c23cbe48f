#include "base64.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#define MDIMAGE_X86 1
#include <immintrin.h>
#endif

namespace mdimage {

namespace {

constexpr std::size_t streamFrom = std::size_t{8} << 20;

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes the bytes from `done` on, padding the last group; every vector path ends here.
void scalarTail(const unsigned char* in, std::size_t n, std::size_t done, char* out) {
  std::size_t i = done;
  char* o = out + done / 3 * 4;
  for (; n - i >= 3; i += 3, o += 4) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = alphabet[(v >> 6) & 63];
    o[3] = alphabet[v & 63];
  }
  if (i == n) return;
  const std::uint32_t a = in[i];
  const std::uint32_t b = n - i == 2 ? in[i + 1] : 0;
  o[0] = alphabet[a >> 2];
  o[1] = alphabet[((a & 3) << 4) | (b >> 4)];
  o[2] = n - i == 2 ? alphabet[(b & 15) << 2] : '=';
  o[3] = '=';
}

#ifdef MDIMAGE_X86

// Encodes whole 24-byte blocks (Mula and Lemire's multiply-shift method); returns bytes consumed.
__attribute__((target("avx2"))) std::size_t avx2Blocks(const unsigned char* in, std::size_t n,
                                                       char* out) {
  // Each 128-bit lane takes 12 bytes; the upper lane reads 4 bytes early so no load overruns.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
  const __m256i shiftLut =
      _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0, 71, -4, -4,
                       -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
  std::size_t i = 0;
  for (; n - i >= 24; i += 24, out += 32) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    v = _mm256_shuffle_epi8(v, spread);
    const __m256i t0 = _mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    const __m256i idx = _mm256_or_si256(t1, t3);
    // Map each 6-bit value to its character by adding a per-range offset.
    __m256i range = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i chars = _mm256_add_epi8(_mm256_shuffle_epi8(shiftLut, range), idx);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
  }
  return i;
}

// Returns the 64 characters for the first 48 bytes of v.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i avx512Block(
    __m512i v, __m512i spread, __m512i shifts, __m512i lookup) {
  // The unmasked forms trip GCC 12's maybe-uninitialized warning inside its own header.
  constexpr __mmask64 all = ~__mmask64{0};
  const __m512i grouped = _mm512_maskz_permutexvar_epi8(all, spread, v);
  const __m512i idx = _mm512_maskz_multishift_epi64_epi8(all, shifts, grouped);
  return _mm512_maskz_permutexvar_epi8(all, idx, lookup);
}

// Encodes whole 48-byte blocks with VBMI byte permutes and multishift; returns bytes consumed.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t avx512Blocks(
    const unsigned char* in, std::size_t n, char* out) {
  alignas(64) static constexpr unsigned char spreadBytes[64] = {
      1,  0,  2,  1,  4,  3,  5,  4,  7,  6,  8,  7,  10, 9,  11, 10, 13, 12, 14, 13, 16, 15,
      17, 16, 19, 18, 20, 19, 22, 21, 23, 22, 25, 24, 26, 25, 28, 27, 29, 28, 31, 30, 32, 31,
      34, 33, 35, 34, 37, 36, 38, 37, 40, 39, 41, 40, 43, 42, 44, 43, 46, 45, 47, 46};
  const __m512i spread = _mm512_load_si512(spreadBytes);
  const __m512i lookup = _mm512_loadu_si512(alphabet);
  // Bit offsets of the four 6-bit fields in each 32-bit group of [b1 b0 b2 b1].
  const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);
  constexpr __mmask64 used = 0x0000ffffffffffff;
  std::size_t i = 0;
  // Past the caches, streaming stores skip reading in the output lines they are about to fill.
  if (n >= streamFrom && reinterpret_cast<std::uintptr_t>(out) % 64 == 0) {
    for (; n - i >= 64; i += 48, out += 64) {
      _mm512_stream_si512(reinterpret_cast<__m512i*>(out),
                          avx512Block(_mm512_loadu_si512(in + i), spread, shifts, lookup));
    }
    _mm_sfence();
  }
  for (; n - i >= 64; i += 48, out += 64) {
    _mm512_storeu_si512(out, avx512Block(_mm512_loadu_si512(in + i), spread, shifts, lookup));
  }
  // The last whole block reads only its own 48 bytes: the masked load cannot fault past them.
  if (n - i >= 48) {
    _mm512_storeu_si512(out,
                        avx512Block(_mm512_maskz_loadu_epi8(used, in + i), spread, shifts, lookup));
    i += 48;
  }
  return i;
}

#endif

using encodeFn = void (*)(const unsigned char*, std::size_t, char*);

void encodeScalar(const unsigned char* in, std::size_t n, char* out) {
  scalarTail(in, n, 0, out);
}

#ifdef MDIMAGE_X86
void encodeAvx2(const unsigned char* in, std::size_t n, char* out) {
  scalarTail(in, n, avx2Blocks(in, n, out), out);
}

void encodeAvx512(const unsigned char* in, std::size_t n, char* out) {
  const std::size_t done = avx512Blocks(in, n, out);
  scalarTail(in, n, done + avx2Blocks(in + done, n - done, out + done / 3 * 4), out);
}
#endif

encodeFn encoderFor(simd path) {
#ifdef MDIMAGE_X86
  // A path the processor lacks falls back to scalar rather than faulting.
  if (path == simd::avx512vbmi && simdSupported(path)) return encodeAvx512;
  if (path == simd::avx2 && simdSupported(path)) return encodeAvx2;
#else
  (void)path;
#endif
  return encodeScalar;
}

}  // namespace

bool simdSupported(simd path) {
#ifdef MDIMAGE_X86
  __builtin_cpu_init();
  switch (path) {
    case simd::scalar:
      return true;
    case simd::avx2:
      return __builtin_cpu_supports("avx2") != 0;
    case simd::avx512vbmi:
      return __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  }
  return false;
#else
  return path == simd::scalar;
#endif
}

simd simdBest() {
  static const simd best = simdSupported(simd::avx512vbmi) ? simd::avx512vbmi
                           : simdSupported(simd::avx2)     ? simd::avx2
                                                           : simd::scalar;
  return best;
}

void encodeBase64(simd path, const unsigned char* in, std::size_t n, char* out) {
  encoderFor(path)(in, n, out);
}

void encodeBase64(const unsigned char* in, std::size_t n, char* out) {
  static const encodeFn best = encoderFor(simdBest());
  best(in, n, out);
}

}  // namespace mdimage
