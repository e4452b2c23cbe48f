// Linux and macOS: the desktop's clipboard helper programs, fed the text on their input.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform.h"
#include "posix.h"

namespace mdimage {

namespace {

// How long a helper may take nothing, or go on running after the end of its input, before it is
// given up on. Loaded machines were seen to stall a healthy xclip for over a second between two
// reads (it grows its buffer as the text comes); ten seconds leave room for far worse, and still
// report a stuck helper while the user waits for the notice.
constexpr auto helperStall = std::chrono::seconds(10);

// What a pass knows of wl-copy's spill: one helper runs at a time.
struct {
  bool watched = false;             // the helper is wl-copy, which spills
  std::vector<std::string> before;  // its folders in /tmp before it started
  std::string head;                 // the text's first bytes, to know its file by
  std::uint64_t offered = 0;        // bytes of text handed to the pipe, taken or not
} spill;

// Makes a pipe, both ends closed on exec, each end non-blocking unless it is one that waits;
// returns false when it could not.
bool makePipe(int fds[2], bool readerWaits, bool writerWaits) {
  if (pipe(fds) != 0) return false;
  const bool ok = fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 &&
                  fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0 &&
                  (readerWaits || fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0) &&
                  (writerWaits || fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0);
  if (ok) return true;
  close(fds[0]);
  close(fds[1]);
  return false;
}

// Starts the helper with a pipe to its standard input, and one from its error output, which is
// passed on to the tool's; noClipboard if it is not installed.
streamResult startHelper(const char* const* argv) {
  int fds[2];
  int errs[2];
  if (!makePipe(fds, true, false)) return {{}, error::helperFailed};
  if (!makePipe(errs, false, true)) {
    close(fds[0]);
    close(fds[1]);
    return {{}, error::helperFailed};
  }
#if defined(F_SETPIPE_SZ)
  // A pipe as wide as a piece's text: far fewer round trips between our writes and the
  // helper's reads (measured at 10 MB: xclip 21 -> 17 ms, xsel 38 -> 26 ms, wl-copy 19 -> 16 ms).
  // Only a wish: the system may cap pipe sizes for ordinary users, and the default works.
  (void)fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
#endif
  pid_t pid = -1;
  int rc = posix::spawn(argv, fds[0], errs[1], pid);
  close(fds[0]);
  close(errs[1]);
  if (rc != 0) {
    close(fds[1]);
    close(errs[0]);
    return {{}, rc == ENOENT ? error::noClipboard : error::helperFailed};
  }
  clipboardStream s;
  s.process = pid;
  s.input = fds[1];
  s.errors = errs[0];
  return {s, error::none};
}

// Passes on to the tool's error output what the helper has said on its own so far: why it
// failed, in its words (standard output keeps the tool's fixed texts alone).
void passOnErrors(const clipboardStream& s) {
  char said[4096];
  for (;;) {
    const ssize_t n = read(static_cast<int>(s.errors), said, sizeof said);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // No error output, or one that is full: the words are dropped, never waited for.
    if (!posix::writeAll(STDERR_FILENO, said, static_cast<std::size_t>(n), 0)) return;
  }
}

// Ends the stream's bookkeeping: the helper's last words passed on, our pipes closed.
void closeStream(clipboardStream& s) {
  if (s.input >= 0) close(static_cast<int>(s.input));
  if (s.errors >= 0) {
    passOnErrors(s);
    close(static_cast<int>(s.errors));
  }
  s = clipboardStream{};
}

// Once no process of the helper's group is left to serve it, removes the file wl-copy spilled
// the text into, at most `most` bytes of it, with its folder; waits up to limit for the group.
void removeSpill(pid_t group, std::uint64_t most, std::chrono::milliseconds limit) {
  if (!spill.watched) return;
  spill.watched = false;
  if (posix::groupEnded(group, limit)) posix::removeSpills(spill.before, spill.head, most);
}

// Returns whether the variable names a display or compositor to talk to.
bool present(const char* name) {
  // The tool never sets a variable, so no other thread can change the environment under it.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return value != nullptr && value[0] != '\0';
}

// Starts the session's helper; noClipboard when none is installed or no session is reachable.
streamResult startHelpers() {
#ifdef __APPLE__
  static const char* const pbcopy[] = {"pbcopy", nullptr};
  return startHelper(pbcopy);
#else
  // Told the type, wl-copy skips guessing it, which runs several programs on every copy.
  static const char* const wlCopy[] = {"wl-copy", "--type", "text/plain;charset=utf-8", nullptr};
  static const char* const xclip[] = {"xclip", "-selection", "clipboard", nullptr};
  static const char* const xsel[] = {"xsel", "--clipboard", "--input", nullptr};
  // Try the session's own helper first; a Wayland desktop with X apps may only have xclip.
  streamResult r{{}, error::noClipboard};
  if (present("WAYLAND_DISPLAY")) {
    spill.before = posix::spillFolders();
    spill.head.clear();
    spill.offered = 0;
    r = startHelper(wlCopy);
    spill.watched = r.err == error::none;
  }
  if (r.err == error::noClipboard && present("DISPLAY")) r = startHelper(xclip);
  if (r.err == error::noClipboard && present("DISPLAY")) r = startHelper(xsel);
  return r;
#endif
}

}  // namespace

streamResult startClipboard(std::uint64_t length) {
  posix::setSignals();
  // Held from before the helper exists until its input is ended or it is: a signal meanwhile is
  // acted on where the helper can be ended cleanly, before it sees the end of a cut text.
  posix::holdSignals();
  streamResult r = startHelpers();
  if (r.err != error::none) posix::releaseSignals();
  r.stream.length = length;  // the helper takes any length: only kept for how far it has got
  return r;
}

error writeClipboard(clipboardStream& s, std::string_view piece) {
  const int stallMs = static_cast<int>(std::chrono::milliseconds(helperStall).count());
  if (s.input < 0) return error::helperFailed;
  // Counted before the write: a pass ended part way through a piece may have given the helper
  // any part of it.
  if (spill.head.size() < 64) spill.head.append(piece.substr(0, 64 - spill.head.size()));
  spill.offered = s.given + piece.size();
  // A signal that came since the last piece, or while the helper was waited for, ends the pass
  // here as a failed one ends, and then the tool.
  const bool sent = posix::heldSignal() == 0 &&
                    posix::writeAll(static_cast<int>(s.input), piece.data(), piece.size(), stallMs);
  if (posix::heldSignal() != 0) abortClipboard(s);
  if (!sent || s.input < 0) return error::helperFailed;
  s.given += piece.size();
  passOnErrors(s);
  return error::none;
}

error finishClipboard(clipboardStream& s) {
  if (s.process < 0) return error::helperFailed;
  if (posix::heldSignal() != 0) {
    abortClipboard(s);
    return error::helperFailed;
  }
  bool closed = close(static_cast<int>(s.input)) == 0;
  s.input = -1;
  // With its whole input the helper takes the clipboard, and its group may hold the copy that
  // serves it: from here a signal ends the tool alone.
  posix::releaseSignals();
  int status = 0;
  const auto pid = static_cast<pid_t>(s.process);
  bool exited = posix::reap(pid, helperStall, status);
  bool ok = closed && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // A helper that failed, or was ended late, may have left its spill; a copy of its that serves
  // the clipboard still needs it, and is not waited for.
  if (!ok) removeSpill(pid, s.length, std::chrono::milliseconds(0));
  spill.watched = false;
  closeStream(s);
  return ok ? error::none : error::helperFailed;
}

void abortClipboard(clipboardStream& s) {
  if (s.process < 0) return;
  const auto pid = static_cast<pid_t>(s.process);
  // Killed while its input is still open, a helper never takes the clipboard.
  (void)kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Its group is waited for: a child of wl-copy's may be about to make its folder or file.
  removeSpill(pid, spill.offered, helperStall);
  closeStream(s);
  posix::releaseSignals();  // a signal held during the pass ends the tool here
}

}  // namespace mdimage
