// What the POSIX console, files and clipboard helpers share.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mdimage::posix {

// Largest single read or write: macOS refuses one of INT_MAX bytes or more.
inline constexpr std::size_t ioChunk = std::size_t{1} << 30;

// Returns whether all bytes went out; waits for a non-blocking fd, giving up once patienceMs
// pass with nothing taken (-1: never) or a held signal comes.
bool writeAll(int fd, const char* data, std::size_t size, int patienceMs);

// Puts back the echo of the terminal that standard input reads, where quietTyping turned it
// off; safe in a signal handler.
void showTyping();

// Sets the signal dispositions the tool relies on, once.
void setSignals();

// Holds off every catchable signal whose default action ends the tool (INT, TERM, HUP, QUIT,
// USR1, ALRM, the real-time ones, ...) that the parent left at its default and unblocked: until
// releaseSignals, one that comes is only noted, for the caller to act on where it is safe.
void holdSignals();

// Puts the signals back as they were before holdSignals; a held one that came then ends the
// tool, as it would have without the hold.
void releaseSignals();

// Returns the held signal that has come, or 0.
int heldSignal();

// Reads as read(2) does, letting held signals in for the read alone: one that comes ends a read
// that hangs (a network file system whose server stopped answering) with -1 and EINTR.
ssize_t readLettingIn(int fd, char* into, std::size_t size);

// Looks at the file as fstat(2) does, letting held signals in for the call alone (a network file
// system's server may not answer that either); -1 and EINTR when one came.
int fstatLettingIn(int fd, struct stat& st);

// Waits up to ms (-1: no limit) for the events on fd, letting held signals in meanwhile;
// returns as poll does (-1 with EINTR once a held signal came).
int await(int fd, short events, int ms);

// Starts argv[0], found on PATH, in a process group of its own with its standard input on `in`,
// its output on /dev/null, its error output on `err` and no other descriptor; returns 0, else an
// errno (ENOENT: not found).
int spawn(const char* const* argv, int in, int err, pid_t& pid);

// Waits up to limit for the process to end, with its wait status in status; returns false when
// it had not, and then kills it (its process alone).
bool reap(pid_t pid, std::chrono::milliseconds limit, int& status);

// Returns the names of wl-copy's folders now in /tmp, sorted.
std::vector<std::string> spillFolders();

// Waits up to limit for every process of the group to have ended; returns whether they have.
bool groupEnded(pid_t group, std::chrono::milliseconds limit);

// Removes wl-copy's folders made since `before` (a spillFolders listing) that are the tool's
// own and hold nothing but a "stdin" that begins as head does and is at most `most` bytes long.
void removeSpills(const std::vector<std::string>& before, std::string_view head,
                  std::uint64_t most);

}  // namespace mdimage::posix
