// What the POSIX console, files and clipboard helpers share.
#pragma once

#include <cstddef>

namespace mdimage::posix {

// Largest single read or write: macOS refuses one of INT_MAX bytes or more.
inline constexpr std::size_t ioChunk = std::size_t{1} << 30;

// Returns whether all bytes went out; waits for a non-blocking fd, giving up after patienceMs
// (-1: never).
bool writeAll(int fd, const char* data, std::size_t size, int patienceMs);

// Sets the signal dispositions the tool relies on, once.
void setSignals();

}  // namespace mdimage::posix
