#include "cpu.h"

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#define MDIMAGE_X86 1
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace mdimage {

namespace {

#ifdef MDIMAGE_X86
// Returns the XCR0 register: which register sets the system saves. Only valid when CPUID
// reports OSXSAVE.
std::uint64_t xcr0() {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return std::uint64_t{hi} << 32 | lo;
}
#endif

// Returns what this processor offers, asked of the processor itself.
features readFeatures() {
  features f;
#ifdef MDIMAGE_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  const bool osxsave = (c & bit_OSXSAVE) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
    f.avx2 = (b & bit_AVX2) != 0;
    f.avx512vbmi = (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && (c & bit_AVX512VBMI) != 0;
  }
  // A processor may have AVX registers its system does not save on a task switch; using them
  // then corrupts other programs' state or faults, so XCR0 decides.
  if (osxsave) {
    const std::uint64_t saved = xcr0();
    f.osYmm = (saved & 0x06) == 0x06;
    f.osZmm = (saved & 0xe0) == 0xe0;
  }
#elif defined(__aarch64__)
#if defined(__linux__)
  f.neon = (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0;
#else
  // Apple's (and every other) 64-bit ARM system requires Advanced SIMD.
  f.neon = true;
#endif
#endif
  return f;
}

}  // namespace

features cpuFeatures() {
  static const features f = readFeatures();
  return f;
}

}  // namespace mdimage
