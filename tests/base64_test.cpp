#include "base64.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <random>
#include <string>
#include <vector>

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

std::string pathName(const ::testing::TestParamInfo<simd>& path) {
  const char* names[] = {"scalar", "avx2", "avx512vbmi"};
  return names[static_cast<int>(path.param)];
}

class EveryPath : public ::testing::TestWithParam<simd> {
 protected:
  void SetUp() override {
    if (!simdSupported(GetParam())) GTEST_SKIP() << "this processor lacks the path";
  }
};

// Every length and every start offset, including lengths that end inside a vector block.
TEST_P(EveryPath, MatchesScalarAtEveryLengthAndOffset) {
  std::mt19937 rng(3);
  std::vector<unsigned char> data(600);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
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
  for (std::size_t n : {0, 1, 2, 23, 24, 25, 47, 48, 49, 95, 96, 97, 1000, 4096}) {
    const unsigned char* in = base + page - n;
    std::vector<unsigned char> copy(in, in + n);
    EXPECT_EQ(encodeGuarded(GetParam(), in, n), encodeGuarded(simd::scalar, copy.data(), n));
  }
#ifdef _WIN32
  VirtualFree(base, 0, MEM_RELEASE);
#else
  munmap(map, 2 * page);
#endif
}

TEST_P(EveryPath, LargeRandomMatchesScalar) {
  std::mt19937_64 rng(5);
  std::vector<unsigned char> data(1 << 20);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  EXPECT_EQ(encodeGuarded(GetParam(), data.data(), data.size()),
            encodeGuarded(simd::scalar, data.data(), data.size()));
}

INSTANTIATE_TEST_SUITE_P(Base64, EveryPath,
                         ::testing::Values(simd::scalar, simd::avx2, simd::avx512vbmi), pathName);

}  // namespace
}  // namespace mdimage
