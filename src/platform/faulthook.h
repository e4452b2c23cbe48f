// Test builds only (MDIMAGE_FAULT_HOOK): a fault of the tool's own, half way through a pass, of
// the kind the environment's MDIMAGE_FAULT names, to show what a crash leaves on the clipboard.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace mdimage {

// Faults once given reaches half of length: "segv" writes to an unmapped address, "abort"
// aborts, "terminate" ends as an exception nothing catches does.
inline void faultMidPass(std::uint64_t given, std::uint64_t length) {
  // Read once, before any other thread could change the environment (none does).
  static const char* const kind = std::getenv("MDIMAGE_FAULT");  // NOLINT(concurrency-mt-unsafe)
  if (kind == nullptr || given < length / 2) return;
  const std::string_view named(kind);
  if (named == "segv") {
    // An unmapped address in the first page, not null: the sanitizers check a store through a
    // null pointer and end the tool themselves, where this must be a real fault. Read back
    // through volatile, so the compiler can't see what it is.
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 1;  // NOLINT(performance-no-int-to-ptr): on purpose
  }
  if (named == "abort") std::abort();
  if (named == "terminate") std::terminate();
}

}  // namespace mdimage
