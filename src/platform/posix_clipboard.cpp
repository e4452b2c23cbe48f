// Linux and macOS: the desktop's clipboard helper programs, fed the text on their input.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform.h"
#include "posix.h"

extern char** environ;

namespace mdimage {

namespace {

using clock = std::chrono::steady_clock;
constexpr auto helperPatience = std::chrono::milliseconds(1000);

// The helper being fed, if any: its process group is ended before the tool dies of a signal,
// so that it never sees the end of its input and takes a cut text.
std::atomic<pid_t> feeding{0};

// Ends the helper being fed, then the tool, of the signal that came.
void onEnd(int sig) {
  const pid_t pid = feeding.load();
  if (pid > 0) kill(-pid, SIGKILL);
  // Then die of the signal as without this handler (it is blocked until the handler returns).
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

// Sets the signal dispositions the tool relies on, once: a helper that quits early must give a
// write error (EPIPE), not kill the whole tool; a parent may have left SIGCHLD ignored
// (inherited through exec), which makes the kernel reap our helpers itself, so that waitpid
// could never tell how they ended; and Ctrl+C, a closed terminal or a kill must end the helper
// being fed first. Signals the parent left ignored stay ignored.
void posix::setSignals() {
  static const bool done = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    struct sigaction ending {};
    ending.sa_handler = onEnd;
    bool ok = sigemptyset(&ignore.sa_mask) == 0 && sigemptyset(&byDefault.sa_mask) == 0 &&
              sigemptyset(&ending.sa_mask) == 0 && sigaction(SIGPIPE, &ignore, nullptr) == 0 &&
              sigaction(SIGCHLD, &byDefault, nullptr) == 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction was {};
      ok = ok && sigaction(sig, nullptr, &was) == 0 &&
           (was.sa_handler == SIG_IGN || sigaction(sig, &ending, nullptr) == 0);
    }
    return ok;
  }();
  (void)done;
}

namespace {

enum class watch { ended, late, unsupported };

// Waits on the process itself until it ends or the deadline passes; unsupported where the
// system has no way to wait for one process with a time limit (then the caller polls).
watch awaitEnd(pid_t pid, clock::time_point deadline) {
#if defined(__linux__) && defined(SYS_pidfd_open)
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return watch::unsupported;  // kernels before 5.3
  int ready = 0;
  do {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    struct pollfd p {
      fd, POLLIN, 0
    };
    ready = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
  } while (ready < 0 && errno == EINTR);
  close(fd);
  return ready > 0 ? watch::ended : ready == 0 ? watch::late : watch::unsupported;
#else
  (void)pid;
  (void)deadline;
  return watch::unsupported;
#endif
}

// Waits for the helper to end by the deadline, else kills its group; returns whether it ended
// in time, with its wait status in status.
bool reap(pid_t pid, clock::time_point deadline, int& status) {
  const watch watched = awaitEnd(pid, deadline);
  for (;;) {
    // Once it is known to have ended, waitpid returns at once.
    pid_t r = waitpid(pid, &status, watched == watch::ended ? 0 : WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return false;
    if (r < 0) continue;
    if (watched == watch::late || clock::now() >= deadline) break;
    struct timespec nap {
      0, 1000000
    };
    nanosleep(&nap, nullptr);
  }
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// Starts argv[0] found on PATH with its stdin on `in` and its output on /dev/null.
int spawnHelper(const char* const* argv, int in, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return ENOMEM;
  }
  sigset_t none;
  sigset_t pipeSig;
  sigemptyset(&none);
  sigemptyset(&pipeSig);
  sigaddset(&pipeSig, SIGPIPE);
  // xclip and xsel stay behind to serve the selection: they must not hold our pipes open.
  int rc = posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (rc == 0)
    rc = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &pipeSig);
  // A group of its own: Ctrl+C at the terminal must not take down the copy that xclip or
  // wl-copy leaves behind to serve the clipboard, and a hung helper is ended with its children.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  if (rc == 0) {
    rc = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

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
  int rc = flagsSet ? spawnHelper(argv, fds[0], pid) : EBADF;
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return {{}, rc == ENOENT ? error::noClipboard : error::helperFailed};
  }
  feeding = pid;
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

}  // namespace

streamResult startClipboard(std::uint64_t length) {
  posix::setSignals();
#ifdef __APPLE__
  static const char* const pbcopy[] = {"pbcopy", nullptr};
  streamResult r = startHelper(pbcopy);
  r.stream.length = length;  // the helper takes any length: only kept for how far it has got
  return r;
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
  r.stream.length = length;  // the helper takes any length: only kept for how far it has got
  return r;
#endif
}

error writeClipboard(clipboardStream& s, std::string_view piece) {
  const int patienceMs = static_cast<int>(helperPatience.count());
  if (s.input < 0) return error::helperFailed;
  if (!posix::writeAll(static_cast<int>(s.input), piece.data(), piece.size(), patienceMs))
    return error::helperFailed;
  s.given += piece.size();
  return error::none;
}

error finishClipboard(clipboardStream& s) {
  if (s.process < 0) return error::helperFailed;
  bool closed = close(static_cast<int>(s.input)) == 0;
  int status = 0;
  bool exited = reap(static_cast<pid_t>(s.process), clock::now() + helperPatience, status);
  feeding = 0;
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
  feeding = 0;
#if defined(__linux__)
  if (!spill.empty() && unlink(spill.c_str()) == 0)
    (void)rmdir(spill.substr(0, spill.rfind('/')).c_str());
#endif
  s = clipboardStream{};
}

}  // namespace mdimage
