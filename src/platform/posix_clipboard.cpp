// Linux and macOS: the desktop's clipboard helper programs, fed the text on their input.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform.h"
#include "posix.h"

namespace mdimage {

namespace {

// How long a helper may take nothing, or go on running after the end of its input, before it is
// given up on. Loaded machines were seen to stall a healthy xclip for over a second between two
// reads (it grows its buffer as the text comes); ten seconds leave room for far worse, and still
// report a stuck helper while the user waits for the notice.
constexpr auto helperStall = std::chrono::seconds(10);

// Starts the helper with a pipe to its standard input; noClipboard if it is not installed.
streamResult startHelper(const char* const* argv) {
  int fds[2];
  if (pipe(fds) != 0) return {{}, error::helperFailed};
  bool flagsSet = fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 &&
                  fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0 &&
                  fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0;
#if defined(F_SETPIPE_SZ)
  // A pipe as wide as a piece's text: far fewer round trips between our writes and the
  // helper's reads (measured at 10 MB: xclip 21 -> 17 ms, xsel 38 -> 26 ms, wl-copy 19 -> 16 ms).
  // Only a wish: the system may cap pipe sizes for ordinary users, and the default works.
  (void)fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
#endif
  pid_t pid = -1;
  int rc = flagsSet ? posix::spawn(argv, fds[0], pid) : EBADF;
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return {{}, rc == ENOENT ? error::noClipboard : error::helperFailed};
  }
  return {{pid, fds[1]}, error::none};
}

#if defined(__linux__)
// Returns the path of a file of wl-copy's among the process's open files, or empty.
std::string spillIn(const std::string& pid) {
  const std::string fds = "/proc/" + pid + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    char target[PATH_MAX];
    ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) continue;
    std::string_view path(target, static_cast<std::size_t>(n));
    if (!path.ends_with("/stdin")) continue;
    std::string_view folder = path.substr(0, path.size() - 6);
    if (folder.substr(folder.rfind('/') + 1).starts_with("wl-copy-buffer-")) {
      found = path;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Returns the file a stopped helper keeps its input in, if it is wl-copy: it (or the cat it
// starts) fills "wl-copy-buffer-XXXXXX/stdin" in the temporary folder and removes it only when
// it ends by itself, so a killed one would leave part of the text (of the picture) behind.
std::string spillOf(pid_t pid) {
  std::string found = spillIn(std::to_string(pid));
  const std::string list =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  std::ifstream children(list);
  for (std::string child; found.empty() && children >> child;) found = spillIn(child);
  return found;
}
#endif

// Returns whether the variable names a display or compositor to talk to.
bool present(const char* name) {
  const char* value = std::getenv(name);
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
  if (present("WAYLAND_DISPLAY")) r = startHelper(wlCopy);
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
  // A signal that came since the last piece, or while the helper was waited for, ends the pass
  // here as a failed one ends, and then the tool.
  const bool sent = posix::heldSignal() == 0 &&
                    posix::writeAll(static_cast<int>(s.input), piece.data(), piece.size(), stallMs);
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
  bool closed = close(static_cast<int>(s.input)) == 0;
  // With its whole input the helper takes the clipboard, and its group may hold the copy that
  // serves it: from here a signal ends the tool alone.
  posix::releaseSignals();
  int status = 0;
  bool exited = posix::reap(static_cast<pid_t>(s.process), helperStall, status);
  s = clipboardStream{};
  bool ok = closed && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok ? error::none : error::helperFailed;
}

void abortClipboard(clipboardStream& s) {
  if (s.process < 0) return;
  const auto pid = static_cast<pid_t>(s.process);
  // Killed while its input is still open, a helper never takes the clipboard. Stopped first,
  // wl-copy can't start a file of the text while we look for one.
  (void)kill(-pid, SIGSTOP);
#if defined(__linux__)
  const std::string spill = spillOf(pid);
#endif
  (void)kill(-pid, SIGKILL);
  close(static_cast<int>(s.input));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
#if defined(__linux__)
  if (!spill.empty() && unlink(spill.c_str()) == 0)
    (void)rmdir(spill.substr(0, spill.rfind('/')).c_str());
#endif
  s = clipboardStream{};
  posix::releaseSignals();  // a signal held during the pass ends the tool here
}

}  // namespace mdimage
