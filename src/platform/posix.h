// What the POSIX console, files and clipboard helpers share.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>

namespace mdimage::posix {

// Largest single read or write: macOS refuses one of INT_MAX bytes or more.
inline constexpr std::size_t ioChunk = std::size_t{1} << 30;

// Returns whether all bytes went out; waits for a non-blocking fd, giving up once patienceMs
// pass with nothing taken (-1: never) or a held signal comes.
bool writeAll(int fd, const char* data, std::size_t size, int patienceMs);

// Sets the signal dispositions the tool relies on, once.
void setSignals();

// Holds off SIGINT, SIGTERM and SIGHUP (those the parent left neither ignored nor blocked): until
// releaseSignals, one that comes is only noted, for the caller to act on where it is safe.
void holdSignals();

// Puts the signals back as they were before holdSignals; a held one that came then ends the
// tool, as it would have without the hold.
void releaseSignals();

// Returns the held signal that has come, or 0.
int heldSignal();

// Waits up to ms (-1: no limit) for the events on fd, letting held signals in meanwhile;
// returns as poll does (-1 with EINTR once a held signal came).
int await(int fd, short events, int ms);

// Starts argv[0], found on PATH, in a process group of its own with its standard input on `in`,
// its output on /dev/null and no other descriptor; returns 0, else an errno (ENOENT: not found).
int spawn(const char* const* argv, int in, pid_t& pid);

// Waits up to limit for the process to end, with its wait status in status; returns false when
// it had not, and then kills it (its process alone).
bool reap(pid_t pid, std::chrono::milliseconds limit, int& status);

}  // namespace mdimage::posix
