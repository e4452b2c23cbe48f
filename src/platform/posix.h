// What the POSIX console, files and clipboard helpers share.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mdimage::posix {

// Largest single read or write: macOS refuses one of INT_MAX bytes or more.
inline constexpr std::size_t ioChunk = std::size_t{1} << 30;

// Returns whether all bytes went out; waits for a non-blocking fd, giving up once patienceMs
// pass with nothing taken (-1: never) or a held signal comes.
bool writeAll(int fd, const char* data, std::size_t size, int patienceMs);

// Polls as ppoll(2) does (pselect where there is no ppoll), with the signal mask `mask` (null:
// the thread's own) in force while it waits.
int pollMasked(struct pollfd* fds, nfds_t count, const struct timespec* within,
               const sigset_t* mask);

// Returns the line made harmless for a terminal: control bytes (escape sequences that would
// retitle the window or clear the screen) as ^X, as cat -v shows them; tabs and line ends kept,
// the "\r" of a CR LF dropped.
std::string harmless(std::string_view line);

// Writes to fd only what it takes at once, a little at a time; the rest is dropped.
void writeAtOnce(int fd, std::string_view bytes);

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

// Names the process group of the helper now fed (0: none): a fault of the tool's own, or a
// fault signal sent to it, ends that group before the tool dies of the signal, so that the
// helper never sees the end of a cut text.
void feeding(pid_t group);

// Takes the status line (the progress of a pass) off the screen, if one is drawn and the
// output takes the erase at once; the line's next redraw puts it back.
void eraseStatus();

// Writes as write(2) does, letting held signals in for the write alone: one that comes ends a
// write that a stopped terminal holds with -1 and EINTR.
ssize_t writeLettingIn(int fd, const char* data, std::size_t size);

// Reads as read(2) does, letting held signals in for the read alone: one that comes ends a read
// that hangs (a network file system whose server stopped answering) with -1 and EINTR.
ssize_t readLettingIn(int fd, char* into, std::size_t size);

// Looks at the file as fstat(2) does, letting held signals in for the call alone (a network file
// system's server may not answer that either); -1 and EINTR when one came.
int fstatLettingIn(int fd, struct stat& st);

// Waits up to ms (-1: no limit) for the events on the descriptors, letting held signals in
// meanwhile (on the thread that holds them); returns as poll does (-1 with EINTR once a held
// signal came).
int await(struct pollfd* fds, nfds_t count, int ms);
int await(int fd, short events, int ms);

// Starts argv[0], found on PATH, in a process group of its own with its standard input on `in`,
// its output on /dev/null, its error output on `err` and no other descriptor; returns 0, else an
// errno (ENOENT: not found).
int spawn(const char* const* argv, int in, int err, pid_t& pid);

// Reads what a pipe holds without waiting; returns false once the pipe has ended.
using drainer = std::function<bool()>;

// Waits up to limit for the process to end, with its wait status in status, calling drain
// whenever watched (its error output, non-blocking) has something meanwhile; returns false when
// it had not ended, and then kills it (its process alone).
bool reap(pid_t pid, std::chrono::milliseconds limit, int& status, int watched = -1,
          const drainer& drain = {});

// wl-copy's file of the text, known by a process of the helper's that holds it open.
struct spill {
  std::string path;  // ".../wl-copy-buffer-XXXXXX/stdin"; empty when none is known
  dev_t dev = 0;
  ino_t ino = 0;
};

// Returns the paths of wl-copy's folders now in /tmp and in TMPDIR, sorted.
std::vector<std::string> spillFolders();

// Looks for the spill among the open files of the group's processes (stopped, or still
// copying); returns whether it found it. Only where /proc shows them (Linux).
bool findSpill(pid_t group, spill& found);

// Waits up to limit for every process of the group to have ended; returns whether they have.
bool groupEnded(pid_t group, std::chrono::milliseconds limit);

// Once the helper's group has ended: removes the known spill with its folder, and folders made
// since `before` (a spillFolders listing) that hold nothing or only a "stdin" of ours, but only
// while no other wl-copy runs (one that may be about to fill its folder).
void removeSpills(const std::vector<std::string>& before, const spill& known, pid_t group);

}  // namespace mdimage::posix
