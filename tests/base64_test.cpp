#include "base64.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "decode.h"
#include "snippet.h"

namespace mdimage {
namespace {

// Encodes with one path into a buffer guarded on both sides, and checks the guards.
std::string encodeGuarded(simd path, const unsigned char* in, std::size_t n) {
  const std::size_t size = base64Size(n);
  std::string out(size + 128, '#');
  encodeBase64(path, in, n, out.data() + 64);
  EXPECT_EQ(out.substr(0, 64), std::string(64, '#')) << "wrote before the output";
  EXPECT_EQ(out.substr(64 + size), std::string(64, '#')) << "wrote past the output";
  return out.substr(64, size);
}

std::vector<unsigned char> randomBytes(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<unsigned char> data(n);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  return data;
}

// The reference path against the published examples and against an independent decoder.
TEST(Base64Reference, MatchesKnownEncodings) {
  for (const auto& [bytes, text] : testing::knownEncodings) {
    EXPECT_EQ(encodeGuarded(simd::scalar, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size()),
              text);
  }
}

TEST(Base64Reference, DecodesBackAtEveryLengthAndOffset) {
  const auto data = randomBytes(500, 7);
  for (std::size_t offset = 0; offset < 64; ++offset) {
    for (std::size_t n = 0; offset + n <= 420; ++n) {
      const unsigned char* in = data.data() + offset;
      ASSERT_EQ(testing::decode(encodeGuarded(simd::scalar, in, n)),
                std::string(reinterpret_cast<const char*>(in), n))
          << "offset " << offset << " length " << n;
    }
  }
}

std::string pathName(const ::testing::TestParamInfo<simd>& path) {
  const char* names[] = {"scalar", "portable", "avx2", "avx512vbmi", "neon"};
  return names[static_cast<int>(path.param)];
}

class EveryPath : public ::testing::TestWithParam<simd> {
 protected:
  void SetUp() override {
    if (!simdSupported(GetParam())) GTEST_SKIP() << "this build or processor lacks the path";
  }
};

// Every length and every start offset, including lengths that end inside a block.
TEST_P(EveryPath, MatchesScalarAtEveryLengthAndOffset) {
  const auto data = randomBytes(500, 3);
  for (std::size_t offset = 0; offset < 64; ++offset) {
    for (std::size_t n = 0; offset + n <= 420; ++n) {
      const unsigned char* in = data.data() + offset;
      ASSERT_EQ(encodeGuarded(GetParam(), in, n), encodeGuarded(simd::scalar, in, n))
          << "offset " << offset << " length " << n;
    }
  }
}

// The input ends right before a page that may not be read: reading past it would crash.
TEST_P(EveryPath, ReadsNothingPastTheInput) {
  const std::size_t page = 4096;
#ifdef _WIN32
  auto* base = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(base + page, page, PAGE_NOACCESS, &old));
#else
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* base = static_cast<unsigned char*>(map);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
#endif
  for (std::size_t i = 0; i < page; ++i) base[i] = static_cast<unsigned char>(i * 7);
  for (std::size_t n : {0, 1, 2, 7, 8, 9, 23, 24, 25, 26, 27, 47, 48, 49, 95, 96, 97, 1000, 4096}) {
    const unsigned char* in = base + page - n;
    std::vector<unsigned char> copy(in, in + n);
    EXPECT_EQ(encodeGuarded(GetParam(), in, n), encodeGuarded(simd::scalar, copy.data(), n))
        << "length " << n;
  }
#ifdef _WIN32
  VirtualFree(base, 0, MEM_RELEASE);
#else
  munmap(map, 2 * page);
#endif
}

// Whether AddressSanitizer watches this build, where every byte encoded costs many times more.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// 8 MiB of random bytes and lengths around that size, where the AVX-512 path turns to
// streaming stores into aligned output (as in markdownImage's text), leaving partial blocks
// behind: every path against the reference, and the reference against an independent decoder.
// Under AddressSanitizer the paths that never stream go around 64 KiB instead: the same main
// loops and, the base being the same modulo 48, the same tails.
TEST_P(EveryPath, LargeRandomMatchesScalar) {
  const std::size_t mib8 = std::size_t{8} << 20;
  const std::size_t base = sanitized && GetParam() != simd::avx512vbmi
                               ? (std::size_t{64} << 10) / 48 * 48 + mib8 % 48
                               : mib8;
  static const auto data = randomBytes(mib8 + 1000, 13);
  static std::map<std::size_t, std::string> reference;
  for (std::size_t n :
       {base - 1, base, base + 1, base + 2, base + 47, base + 48, base + 65, base + 999}) {
    const std::span<const unsigned char> bytes(data.data(), n);
    if (reference.count(n) == 0) {
      reference[n] = encodeGuarded(simd::scalar, bytes.data(), n);
      if (n == base + 1) {
        ASSERT_TRUE(testing::decode(reference[n]) ==
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
      }
    }
    ASSERT_TRUE(encodeGuarded(GetParam(), bytes.data(), n) == reference[n]) << "length " << n;
    if (GetParam() != simdBest()) continue;
    const buffer text = markdownImage(bytes);
    ASSERT_TRUE(text.view() == std::string(snippetOpening) + reference[n] + ")") << "length " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Base64, EveryPath,
                         ::testing::Values(simd::portable, simd::avx2, simd::avx512vbmi,
                                           simd::neon),
                         pathName);

// Asking for a path this processor cannot run gives the right text instead of a fault.
TEST(Base64, MissingPathFallsBack) {
  simd missing = simd::scalar;
  for (simd path : {simd::avx2, simd::avx512vbmi, simd::neon}) {
    if (!simdSupported(path)) missing = path;
  }
  if (missing == simd::scalar) GTEST_SKIP() << "this processor has every path";
  const auto data = randomBytes(1000, 11);
  EXPECT_EQ(encodeGuarded(missing, data.data(), data.size()),
            encodeGuarded(simd::scalar, data.data(), data.size()));
}

// The choice for each kind of processor, including registers the system does not save.
TEST(Base64Dispatch, PicksFromFeatures) {
  struct row {
    const char* name;
    features f;
    simd expected;
  };
  const row rows[] = {
      {"none", {}, simd::portable},
      {"AVX2", {.avx2 = true, .osYmm = true}, simd::avx2},
      {"AVX2, YMM not saved", {.avx2 = true}, simd::portable},
      {"AVX-512 VBMI, system saves no ZMM",
       {.avx2 = true, .avx512vbmi = true, .osYmm = true},
       simd::avx2},
      {"AVX-512 VBMI, system saves no AVX state",
       {.avx2 = true, .avx512vbmi = true},
       simd::portable},
      {"AVX-512 VBMI without AVX2",
       {.avx512vbmi = true, .osYmm = true, .osZmm = true},
       simd::portable},
      {"full", {.avx2 = true, .avx512vbmi = true, .osYmm = true, .osZmm = true}, simd::avx512vbmi},
      {"NEON", {.neon = true}, simd::neon},
  };
  for (const auto& r : rows) EXPECT_EQ(pick(r.f), r.expected) << r.name;
}

// Our own reading of the processor agrees with the compiler's runtime, which also asks XCR0.
TEST(Base64Dispatch, FeaturesMatchTheCompilersView) {
  const features f = cpuFeatures();
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(f.avx2 && f.osYmm, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(f.avx512vbmi && f.osYmm && f.osZmm,
            __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("avx512bw") != 0);
  EXPECT_FALSE(f.neon);
#elif defined(__aarch64__)
  EXPECT_TRUE(f.neon);
  EXPECT_FALSE(f.avx2 || f.avx512vbmi);
#else
  EXPECT_FALSE(f.avx2 || f.avx512vbmi || f.neon);
#endif
  EXPECT_TRUE(simdSupported(simdBest()));
}

}  // namespace
}  // namespace mdimage
