// Encoder throughput per code path beside a memcpy of the same input, in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "base64.h"
#include "buffer.h"
#include "snippet.h"
#include "utf16.h"

namespace {

// The fixed seed gives each path the same bytes for a given n, so their rates can be compared.
std::vector<unsigned char> randomBytes(std::size_t n) {
  std::vector<unsigned char> v(n);
  std::mt19937_64 rng(1);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

void memcpyBaseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto in = randomBytes(n);
  std::vector<unsigned char> out(n, 1);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), n);
    // Together these two calls make the compiler treat the copied bytes as used; without them it
    // could drop the memcpy.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void encodePath(benchmark::State& state, mdimage::simd path) {
  // Without this check encodeBase64 would quietly run the portable path, and its speed would be
  // reported under this path's name.
  if (!mdimage::simdSupported(path)) {
    state.SkipWithError("path not supported here");
    return;
  }
  const auto n = static_cast<std::size_t>(state.range(0));
  auto in = randomBytes(n);
  // Byte 0 on a 64-byte boundary lets the AVX-512 path use its streaming stores, which need an
  // aligned output and at least 8 MiB of input: the 10 MiB and 100 MiB runs reach them, the 300
  // KiB run doesn't.
  mdimage::buffer out(mdimage::base64Size(n), 0);
  // The constructor leaves the contents unwritten, so this takes the page faults before timing
  // starts.
  std::memset(out.data(), 1, out.size());
  for (auto _ : state) {
    mdimage::encodeBase64(path, in.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts input bytes, not the 4/3 as many characters written, so the rate stands beside
  // memcpy's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Windows: each piece of the ASCII text widened, unit by unit, into the clipboard's block.
void widen(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<char> in(n);
  for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<char>('A' + i % 26);
  std::vector<char16_t> out(n, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mdimage::widenAscii(in.data(), n, out.data()));
    benchmark::ClobberMemory();
  }
  // Counts the n characters read, though 2n bytes are written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

constexpr int64_t kb300 = 300 * 1024;
constexpr int64_t mb10 = 10 << 20;
constexpr int64_t mb100 = 100 << 20;

}  // namespace

BENCHMARK(memcpyBaseline)->Arg(kb300)->Arg(mb10)->Arg(mb100);
BENCHMARK_CAPTURE(encodePath, scalar, mdimage::simd::scalar)->Arg(kb300)->Arg(mb10)->Arg(mb100);
BENCHMARK_CAPTURE(encodePath, portable, mdimage::simd::portable)->Arg(kb300)->Arg(mb10)->Arg(mb100);
BENCHMARK_CAPTURE(encodePath, avx2, mdimage::simd::avx2)->Arg(kb300)->Arg(mb10)->Arg(mb100);
BENCHMARK_CAPTURE(encodePath, avx512vbmi, mdimage::simd::avx512vbmi)
    ->Arg(kb300)
    ->Arg(mb10)
    ->Arg(mb100);
BENCHMARK_CAPTURE(encodePath, neon, mdimage::simd::neon)->Arg(kb300)->Arg(mb10)->Arg(mb100);
BENCHMARK(widen)->Arg(kb300)->Arg(mb10)->Arg(mb100);

BENCHMARK_MAIN();
