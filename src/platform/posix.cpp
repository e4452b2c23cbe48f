// Linux and macOS: plain file descriptors, and the desktop's clipboard helper programs.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform.h"

extern char** environ;

namespace mdimage {

namespace {

using clock = std::chrono::steady_clock;
constexpr auto helperPatience = std::chrono::milliseconds(1000);

// Files at least this big are mapped rather than read.
constexpr std::size_t mapFrom = std::size_t{4} << 20;

// Largest single read or write: macOS refuses one of INT_MAX bytes or more.
constexpr std::size_t ioChunk = std::size_t{1} << 30;

// Sets the signal dispositions the tool relies on, once: a helper that quits early must give a
// write error (EPIPE), not kill the whole tool; and a parent may have left SIGCHLD ignored
// (inherited through exec), which makes the kernel reap our helpers itself, so that waitpid
// could never tell how they ended.
void setSignals() {
  static const bool done = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    return sigemptyset(&ignore.sa_mask) == 0 && sigemptyset(&byDefault.sa_mask) == 0 &&
           sigaction(SIGPIPE, &ignore, nullptr) == 0 &&
           sigaction(SIGCHLD, &byDefault, nullptr) == 0;
  }();
  (void)done;
}

// Returns whether all bytes went out; waits for a non-blocking fd, giving up after `patience`.
bool writeAll(int fd, const char* data, std::size_t size, int patienceMs) {
  while (size > 0) {
    ssize_t n = write(fd, data, std::min(size, ioChunk));
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p {
        fd, POLLOUT, 0
      };
      int ready = poll(&p, 1, patienceMs);
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
    }
    return false;
  }
  return true;
}

error openError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return error::notFound;
    case EACCES:
    case EPERM:
      return error::noAccess;
    case EISDIR:
    case ENXIO:
      return error::notFile;
    default:
      return error::readFailed;
  }
}

// Returns the file's bytes read to its end, starting from a buffer of its stated size.
fileResult readAll(int fd, std::size_t sizeHint) {
  try {
    buffer data(sizeHint + 1, 0);  // one spare byte shows at once whether the file grew
    std::size_t size = 0;
    for (;;) {
      if (size == data.size()) data.grow(size);  // the file grew while being read
      ssize_t n = read(fd, data.data() + size, std::min(data.size() - size, ioChunk));
      if (n > 0) {
        size += static_cast<std::size_t>(n);
      } else if (n == 0) {
        data.shrink(size);
        return {std::move(data), error::none};
      } else if (errno != EINTR) {
        return {buffer(), error::readFailed};
      }
    }
  } catch (const std::bad_alloc&) {
    return {buffer(), error::noMemory};
  }
}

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

// Returns none when the helper took every piece and exited 0; noClipboard if it is missing.
error runHelper(const char* const* argv, std::span<const std::string_view> pieces) {
  int fds[2];
  if (pipe(fds) != 0) return error::helperFailed;
#if defined(F_SETPIPE_SZ)
  // A wider pipe means fewer round trips between a big text's writes and the helper's reads
  // (measured no gain for small texts). Only a wish: the system may cap pipe sizes for
  // ordinary users, and the default still works.
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  if (size > (std::size_t{4} << 20)) (void)fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
#endif
  bool flagsSet =
      fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0;
  pid_t pid = -1;
  int rc = flagsSet ? spawnHelper(argv, fds[0], pid) : EBADF;
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return rc == ENOENT ? error::noClipboard : error::helperFailed;
  }
  const int patienceMs = static_cast<int>(helperPatience.count());
  bool sent = fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0;
  for (std::size_t i = 0; sent && i < pieces.size(); ++i)
    sent = writeAll(fds[1], pieces[i].data(), pieces[i].size(), patienceMs);
  bool closed = close(fds[1]) == 0;
  int status = 0;
  bool exited = reap(pid, clock::now() + helperPatience, status);
  bool ok = sent && closed && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok ? error::none : error::helperFailed;
}

// Returns whether the variable names a display or compositor to talk to.
bool present(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

error writeLine(std::string_view text) {
  setSignals();
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  return writeAll(STDOUT_FILENO, line.data(), line.size(), -1) ? error::none : error::writeFailed;
}

inputResult readInput(std::span<char> into) {
  for (;;) {
    ssize_t n = read(STDIN_FILENO, into.data(), std::min(into.size(), ioChunk));
    if (n > 0) return {static_cast<std::size_t>(n), error::none};
    if (n == 0) return {0, isatty(STDIN_FILENO) == 1 ? error::ended : error::closed};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      struct pollfd p {
        STDIN_FILENO, POLLIN, 0
      };
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return {0, error::closed};
  }
}

fileResult readFile(std::string_view path) {
  if (path.empty()) return {buffer(), error::notFound};
  // A NUL would silently cut the name short and open some other file.
  if (path.find('\0') != std::string_view::npos) return {buffer(), error::badPath};
  const std::string name(path);
  // O_NONBLOCK: opening a pipe that has no writer must not hang; regular files ignore it.
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {buffer(), openError(errno)};
  struct stat st {};
  fileResult result{buffer(), error::notFile};
  if (fstat(fd, &st) != 0) {
    result.err = error::readFailed;
  } else if (S_ISREG(st.st_mode) &&
             (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) >= SIZE_MAX)) {
    result.err = error::noMemory;  // more than this process could ever hold
  } else if (S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::size_t>(st.st_size);
    // A big file is mapped from the page cache instead of copied into fresh memory, which
    // costs most of a pass when it comes after a pause.
    if (size >= mapFrom) result = {buffer::mapFile(fd, size), error::none};
    if (result.data.size() == 0) result = readAll(fd, size);
  }
  close(fd);
  return result;
}

error writeClipboard(std::span<const std::string_view> pieces) {
  setSignals();
#ifdef __APPLE__
  static const char* const pbcopy[] = {"pbcopy", nullptr};
  return runHelper(pbcopy, pieces);
#else
  // Told the type, wl-copy skips guessing it, which runs several programs on every copy.
  static const char* const wlCopy[] = {"wl-copy", "--type", "text/plain;charset=utf-8", nullptr};
  static const char* const xclip[] = {"xclip", "-selection", "clipboard", nullptr};
  static const char* const xsel[] = {"xsel", "--clipboard", "--input", nullptr};
  // Try the session's own helper first; a Wayland desktop with X apps may only have xclip.
  error err = error::noClipboard;
  if (present("WAYLAND_DISPLAY")) err = runHelper(wlCopy, pieces);
  if (err == error::noClipboard && present("DISPLAY")) err = runHelper(xclip, pieces);
  if (err == error::noClipboard && present("DISPLAY")) err = runHelper(xsel, pieces);
  return err;
#endif
}

bool dropsShellWords() {
  return true;
}

std::string_view lineEnd() {
  return "\n";
}

}  // namespace mdimage
