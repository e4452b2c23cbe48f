// What the processor and its operating system offer, as far as the encoder cares.
#pragma once

namespace mdimage {

struct features {
  bool avx2 = false;        // the AVX2 instructions
  bool avx512vbmi = false;  // AVX-512 F, BW and VBMI instructions together
  bool osYmm = false;       // the system saves the YMM registers (XCR0 SSE and AVX bits)
  bool osZmm = false;       // ... and the opmask and ZMM registers (XCR0 bits 5 to 7)
  bool neon = false;        // 64-bit ARM Advanced SIMD
};

// Returns what this processor offers; asks it once.
features cpuFeatures();

}  // namespace mdimage
