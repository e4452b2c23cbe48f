#include "base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#define MDIMAGE_X86 1
#include <immintrin.h>
#elif defined(__aarch64__)
#define MDIMAGE_NEON 1
#include <arm_neon.h>
#endif

namespace mdimage {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr bool little = std::endian::native == std::endian::little;
static_assert(little || std::endian::native == std::endian::big, "mixed byte order");

// Encodes the bytes from `done` on, padding the last group; every other path ends here.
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

// The two characters of every 12-bit value, as a 16-bit word that, stored in this machine's
// byte order, puts them in their written order.
constexpr std::array<std::uint16_t, 4096> pairs = [] {
  std::array<std::uint16_t, 4096> t{};
  for (unsigned v = 0; v < 4096; ++v) {
    const auto first = static_cast<unsigned char>(alphabet[v >> 6]);
    const auto second = static_cast<unsigned char>(alphabet[v & 63]);
    t[v] = static_cast<std::uint16_t>(little ? first | second << 8 : first << 8 | second);
  }
  return t;
}();

// Returns the 8 bytes at p read as a big-endian number: the first byte on top.
inline std::uint64_t loadBig(const unsigned char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (little) v = __builtin_bswap64(v);
  return v;
}

// Writes the 8 characters for the top 6 bytes of v to out.
inline void encodeWord(std::uint64_t v, char* out) {
  std::memcpy(out, &pairs[v >> 52], 2);
  std::memcpy(out + 2, &pairs[(v >> 40) & 0xfff], 2);
  std::memcpy(out + 4, &pairs[(v >> 28) & 0xfff], 2);
  std::memcpy(out + 6, &pairs[(v >> 16) & 0xfff], 2);
}

// Encodes 6 bytes at a time through 8-byte loads, never reading past in[n); returns bytes
// consumed.
std::size_t portableBlocks(const unsigned char* in, std::size_t n, char* out) {
  std::size_t i = 0;
  // Four words a round; the last load reaches 2 bytes past the 24 it encodes.
  for (; n - i >= 26; i += 24, out += 32) {
    encodeWord(loadBig(in + i), out);
    encodeWord(loadBig(in + i + 6), out + 8);
    encodeWord(loadBig(in + i + 12), out + 16);
    encodeWord(loadBig(in + i + 18), out + 24);
  }
  for (; n - i >= 8; i += 6, out += 8) encodeWord(loadBig(in + i), out);
  return i;
}

#ifdef MDIMAGE_X86

constexpr std::size_t streamFrom = std::size_t{8} << 20;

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

#ifdef MDIMAGE_NEON

// Encodes whole 48-byte blocks: de-interleave into the three bytes of each group, cut four
// 6-bit indices, look them up in the 64-byte alphabet, interleave; returns bytes consumed.
std::size_t neonBlocks(const unsigned char* in, std::size_t n, char* out) {
  const auto* letters = reinterpret_cast<const std::uint8_t*>(alphabet);
  const uint8x16x4_t lookup = {
      {vld1q_u8(letters), vld1q_u8(letters + 16), vld1q_u8(letters + 32), vld1q_u8(letters + 48)}};
  const uint8x16_t low6 = vdupq_n_u8(63);
  std::size_t i = 0;
  for (; n - i >= 48; i += 48, out += 64) {
    const uint8x16x3_t b = vld3q_u8(in + i);
    uint8x16x4_t c;
    c.val[0] = vshrq_n_u8(b.val[0], 2);
    c.val[1] = vandq_u8(vorrq_u8(vshlq_n_u8(b.val[0], 4), vshrq_n_u8(b.val[1], 4)), low6);
    c.val[2] = vandq_u8(vorrq_u8(vshlq_n_u8(b.val[1], 2), vshrq_n_u8(b.val[2], 6)), low6);
    c.val[3] = vandq_u8(b.val[2], low6);
    for (auto& v : c.val) v = vqtbl4q_u8(lookup, v);
    vst4q_u8(reinterpret_cast<std::uint8_t*>(out), c);
  }
  return i;
}

#endif

using encodeFn = void (*)(const unsigned char*, std::size_t, char*);

void encodeScalar(const unsigned char* in, std::size_t n, char* out) {
  scalarTail(in, n, 0, out);
}

void encodePortable(const unsigned char* in, std::size_t n, char* out) {
  scalarTail(in, n, portableBlocks(in, n, out), out);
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

#ifdef MDIMAGE_NEON
void encodeNeon(const unsigned char* in, std::size_t n, char* out) {
  scalarTail(in, n, neonBlocks(in, n, out), out);
}
#endif

// Returns whether a processor with these features can run the path (built in or not).
bool usable(simd path, features f) {
  switch (path) {
    case simd::scalar:
    case simd::portable:
      return true;
    case simd::avx2:
      return f.avx2 && f.osYmm;
    case simd::avx512vbmi:
      // Its last blocks go through AVX2.
      return f.avx512vbmi && f.avx2 && f.osYmm && f.osZmm;
    case simd::neon:
      return f.neon;
  }
  return false;
}

// Returns the path's encoder in this build, or null when the build lacks it.
encodeFn builtIn(simd path) {
  switch (path) {
    case simd::scalar:
      return encodeScalar;
    case simd::portable:
      return encodePortable;
#ifdef MDIMAGE_X86
    case simd::avx2:
      return encodeAvx2;
    case simd::avx512vbmi:
      return encodeAvx512;
#endif
#ifdef MDIMAGE_NEON
    case simd::neon:
      return encodeNeon;
#endif
    default:
      return nullptr;
  }
}

}  // namespace

simd pick(features f) {
  for (simd path : {simd::avx512vbmi, simd::avx2, simd::neon}) {
    if (usable(path, f)) return path;
  }
  return simd::portable;
}

bool simdSupported(simd path) {
  return builtIn(path) != nullptr && usable(path, cpuFeatures());
}

simd simdBest() {
  // Features are only ever read for the paths this build has.
  static const simd best = pick(cpuFeatures());
  return best;
}

void encodeBase64(simd path, const unsigned char* in, std::size_t n, char* out) {
  // A path the processor lacks falls back rather than faulting.
  (simdSupported(path) ? builtIn(path) : encodePortable)(in, n, out);
}

void encodeBase64(const unsigned char* in, std::size_t n, char* out) {
  static const encodeFn best = builtIn(simdBest());
  best(in, n, out);
}

}  // namespace mdimage
