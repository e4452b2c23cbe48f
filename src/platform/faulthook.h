// Test builds only (MDIMAGE_FAULT_HOOK): a fault of the tool's own, half way through a pass, of
// the kind the environment's MDIMAGE_FAULT names, to show what a crash leaves on the clipboard.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace mdimage {

// Faults once given reaches half of length: "segv" writes through a null pointer, "abort"
// aborts, "terminate" ends as an exception nothing catches does.
inline void faultMidPass(std::uint64_t given, std::uint64_t length) {
  static const char* const kind = std::getenv("MDIMAGE_FAULT");
  if (kind == nullptr || given < length / 2) return;
  const std::string_view named(kind);
  if (named == "segv") {
    volatile std::uintptr_t nowhere = 0;  // read back: the compiler can't see it is null
    *reinterpret_cast<volatile int*>(nowhere) = 1;
  }
  if (named == "abort") std::abort();
  if (named == "terminate") std::terminate();
}

}  // namespace mdimage
