// Linux and macOS: the desktop's clipboard helper programs, fed the text on their input.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform.h"
#include "posix.h"
#if defined(MDIMAGE_FAULT_HOOK)
#include "faulthook.h"
#endif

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
  std::vector<std::string> before;  // wl-copy's folders before it started
  posix::spill known;               // its file, once seen held by one of its processes
} spill;

// The helper's words as they come: passed on a whole line at a time.
struct {
  std::string line;       // the start of a line not ended yet
  bool terminal = false;  // the tool's error output is a terminal
} words;

// Longest line of the helper's kept whole; a longer one is passed on in pieces.
constexpr std::size_t wordsLine = 4096;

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
  posix::feeding(pid);  // a fault of the tool's from here ends the helper first
  words.line.clear();
  words.terminal = isatty(STDERR_FILENO) == 1;
  clipboardStream s;
  s.process = pid;
  s.input = fds[1];
  s.errors = errs[0];
  return {s, error::none};
}

// Passes on one line of the helper's, with its line end: at a terminal, the status line is taken
// off the screen first, so that the words stand on a row of their own.
void passOn(std::string_view line) {
  // What the error output can't take at once (a pipe no one reads, a terminal stopped with
  // Ctrl+S) is dropped, never waited for.
  if (!words.terminal) return posix::writeAtOnce(STDERR_FILENO, line);
  posix::eraseStatus();
  posix::writeAtOnce(STDERR_FILENO, posix::harmless(line));
}

// Reads what the helper has said so far (a few reads at most: a helper that never stops talking
// does not hold the tool) and passes its whole lines on; returns false once its error output has
// ended or failed.
bool takeWords(int fd) {
  char said[16384];
  for (int reads = 0; reads < 8; ++reads) {
    const ssize_t n = read(fd, said, sizeof said);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    words.line.append(said, static_cast<std::size_t>(n));
    std::size_t end = 0;
    while ((end = words.line.find('\n')) != std::string::npos) {
      passOn(std::string_view(words.line).substr(0, end + 1));
      words.line.erase(0, end + 1);
    }
    if (words.line.size() >= wordsLine) {
      passOn(words.line + '\n');
      words.line.clear();
    }
  }
  return true;
}

// Ends the stream's bookkeeping: the helper's last words passed on, our pipes closed.
void closeStream(clipboardStream& s) {
  if (s.input >= 0) close(static_cast<int>(s.input));
  if (s.errors >= 0) {
    (void)takeWords(static_cast<int>(s.errors));
    close(static_cast<int>(s.errors));
  }
  if (!words.line.empty()) passOn(words.line + '\n');
  words.line.clear();
  s = clipboardStream{};
}

// Writes the piece into the helper's input, passing its words on as they come (a helper that
// talks more than a pipe holds would otherwise wait on us while we wait on it); returns false
// when it took nothing for helperStall, its input failed, or a held signal came.
bool feed(clipboardStream& s, std::string_view piece) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + helperStall;
  while (!piece.empty()) {
    const ssize_t n =
        write(static_cast<int>(s.input), piece.data(), std::min(piece.size(), posix::ioChunk));
    if (n > 0) {
      piece.remove_prefix(static_cast<std::size_t>(n));
      deadline = clock::now() + helperStall;
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return false;
    struct pollfd p[2] = {{static_cast<int>(s.input), POLLOUT, 0},
                          {static_cast<int>(s.errors), POLLIN, 0}};
    const int ready = posix::await(p, 2, static_cast<int>(left.count()));
    if (ready < 0 && (errno != EINTR || posix::heldSignal() != 0)) return false;
    if (ready > 0 && p[1].revents != 0 && !takeWords(static_cast<int>(s.errors))) {
      close(static_cast<int>(s.errors));  // said all it will: no longer watched
      s.errors = -1;
    }
  }
  if (s.errors >= 0) (void)takeWords(static_cast<int>(s.errors));
  return true;
}

// Once no process of the helper's group is left to serve it, removes the file wl-copy spilled
// the text into, with its folder; waits up to limit for the group.
void removeSpill(pid_t group, std::chrono::milliseconds limit) {
  if (!spill.watched) return;
  spill.watched = false;
  if (posix::groupEnded(group, limit)) posix::removeSpills(spill.before, spill.known, group);
}

#ifndef __APPLE__
// Returns whether the variable names a display or compositor to talk to.
bool present(const char* name) {
  // The tool never sets a variable, so no other thread can change the environment under it.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return value != nullptr && value[0] != '\0';
}
#endif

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
    spill.known = posix::spill{};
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
  if (s.input < 0) return error::helperFailed;
#if defined(MDIMAGE_FAULT_HOOK)
  faultMidPass(s.given, s.length);
#endif
  // A signal that came since the last piece, or while the helper was waited for, ends the pass
  // here as a failed one ends, and then the tool.
  const bool sent = posix::heldSignal() == 0 && feed(s, piece);
  if (posix::heldSignal() != 0) abortClipboard(s);
  if (!sent || s.input < 0) return error::helperFailed;
  s.given += piece.size();
  return error::none;
}

error finishClipboard(clipboardStream& s) {
  if (s.process < 0) return error::helperFailed;
  if (posix::heldSignal() != 0) {
    abortClipboard(s);
    return error::helperFailed;
  }
  const auto pid = static_cast<pid_t>(s.process);
  // wl-copy's child holds its file of the text open until its input ends: seen now, the file is
  // surely its own should the helper fail after all.
  if (spill.watched && spill.known.path.empty()) (void)posix::findSpill(pid, spill.known);
  // With its whole input the helper takes the clipboard, and its group may hold the copy that
  // serves it: from here a fault or a signal ends the tool alone.
  posix::feeding(0);
  bool closed = close(static_cast<int>(s.input)) == 0;
  s.input = -1;
  posix::releaseSignals();
  int status = 0;
  const int errs = static_cast<int>(s.errors);
  bool exited = posix::reap(pid, helperStall, status, errs, [errs] { return takeWords(errs); });
  bool ok = closed && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // A helper that failed, or was ended late, may have left its spill; a copy of its that serves
  // the clipboard still needs it, and is not waited for. One ended by a signal may have left a
  // child still copying into it: that one is waited for.
  if (!ok) {
    const bool signalled = exited && WIFSIGNALED(status);
    removeSpill(pid, signalled ? helperStall : std::chrono::milliseconds(0));
  }
  spill.watched = false;
  closeStream(s);
  return ok ? error::none : error::helperFailed;
}

void abortClipboard(clipboardStream& s) {
  if (s.process < 0) return;
  const auto pid = static_cast<pid_t>(s.process);
  // Stopped first, wl-copy's child still holds its file of the text open while we look for it.
  // Killed while its input is still open, a helper never takes the clipboard.
  (void)kill(-pid, SIGSTOP);
  if (spill.watched && spill.known.path.empty()) (void)posix::findSpill(pid, spill.known);
  (void)kill(-pid, SIGKILL);
  posix::feeding(0);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Its group is waited for: a child of wl-copy's may be about to make its folder or file.
  removeSpill(pid, helperStall);
  closeStream(s);
  posix::releaseSignals();  // a signal held during the pass ends the tool here
}

}  // namespace mdimage
