// Linux and macOS: plain file descriptors for the console and files, and the signals a pass
// holds off.
#include "posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(__linux__)
#include <sys/select.h>
#endif

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform.h"

namespace mdimage {

namespace posix {

namespace {

constexpr int ending[] = {SIGINT, SIGTERM, SIGHUP};

// The hold on the ending signals; changed only by the tool's own code, never in a handler.
struct {
  bool on = false;
  sigset_t set;                             // the signals held
  sigset_t before;                          // the mask before the hold
  struct sigaction was[std::size(ending)];  // their actions before the hold
} hold;

// The held signal that came while let in by await; the only thing a handler touches.
volatile sig_atomic_t caught = 0;

void onHeld(int sig) {
  caught = sig;
}

}  // namespace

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
      int ready = await(fd, POLLOUT, patienceMs);
      if (ready > 0 || (ready < 0 && errno == EINTR && heldSignal() == 0)) continue;
    }
    return false;
  }
  return true;
}

// A helper that quits early must give a write error (EPIPE), not kill the whole tool; a parent
// may have left SIGCHLD ignored (inherited through exec), which makes the kernel reap our helpers
// itself, so that waitpid could never tell how they ended.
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

// Blocked first, so that none can come between the look at a signal's action and the hold; a
// signal that can't be caught is let through again, to act as it always did.
void holdSignals() {
  if (hold.on) return;
  struct sigaction catcher {};
  catcher.sa_handler = onHeld;
  sigset_t all;
  bool ok = sigemptyset(&all) == 0 && sigemptyset(&hold.set) == 0;
  for (int sig : ending) ok = ok && sigaddset(&all, sig) == 0;
  catcher.sa_mask = all;
  if (!ok || sigprocmask(SIG_BLOCK, &all, &hold.before) != 0) return;
  for (std::size_t i = 0; i < std::size(ending); ++i) {
    const int sig = ending[i];
    if (sigismember(&hold.before, sig) == 1 || sigaction(sig, nullptr, &hold.was[i]) != 0 ||
        hold.was[i].sa_handler == SIG_IGN || sigaction(sig, &catcher, nullptr) != 0)
      continue;
    (void)sigaddset(&hold.set, sig);
  }
  caught = 0;
  hold.on = true;
  sigset_t mask = hold.before;
  for (int sig : ending) {
    if (sigismember(&hold.set, sig) == 1) (void)sigaddset(&mask, sig);
  }
  if (sigprocmask(SIG_SETMASK, &mask, nullptr) != 0) releaseSignals();
}

void releaseSignals() {
  if (!hold.on) return;
  hold.on = false;
  for (std::size_t i = 0; i < std::size(ending); ++i) {
    if (sigismember(&hold.set, ending[i]) == 1) (void)sigaction(ending[i], &hold.was[i], nullptr);
  }
  // One the handler took is no longer pending: raised again, it comes with its own action when
  // the mask opens.
  if (caught != 0) (void)raise(caught);
  caught = 0;
  (void)sigprocmask(SIG_SETMASK, &hold.before, nullptr);
}

int heldSignal() {
  if (!hold.on) return 0;
  if (caught != 0) return caught;
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int sig : ending) {
    if (sigismember(&hold.set, sig) == 1 && sigismember(&pending, sig) == 1) return sig;
  }
  return 0;
}

int await(int fd, short events, int ms) {
  const sigset_t* mask = hold.on ? &hold.before : nullptr;
  const struct timespec limit { ms / 1000, (ms % 1000) * 1000000L };
  const struct timespec* within = ms < 0 ? nullptr : &limit;
#if defined(__linux__)
  struct pollfd p {
    fd, events, 0
  };
  return ppoll(&p, 1, within, mask);
#else
  // macOS has no ppoll; for one descriptor, pselect does the same.
  if (fd < 0 || fd >= FD_SETSIZE) {
    errno = EINVAL;
    return -1;
  }
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  return pselect(fd + 1, (events & POLLIN) != 0 ? &set : nullptr,
                 (events & POLLOUT) != 0 ? &set : nullptr, nullptr, within, mask);
#endif
}

}  // namespace posix

namespace {

using posix::ioChunk;

// Returns the error an open failed with, by errno.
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

// Returns the modification time in nanoseconds.
std::int64_t stampOf(const struct stat& st) {
#ifdef __APPLE__
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

file::~file() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

error writeLine(std::string_view text) {
  posix::setSignals();
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  return posix::writeAll(STDOUT_FILENO, line.data(), line.size(), -1) ? error::none
                                                                      : error::writeFailed;
}

error writeStatus(std::string_view text) {
  posix::setSignals();
  return posix::writeAll(STDOUT_FILENO, text.data(), text.size(), -1) ? error::none
                                                                      : error::writeFailed;
}

int outputColumns() {
  struct winsize size {};
  if (isatty(STDOUT_FILENO) != 1 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::size_t typedAhead() {
  // At a terminal in line mode, FIONREAD counts the bytes of whole lines only.
  int n = 0;
  if (isatty(STDIN_FILENO) != 1 || ioctl(STDIN_FILENO, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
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

openResult openFile(std::string_view path) {
  if (path.empty()) return {file(), error::notFound};
  // A NUL would silently cut the name short and open some other file.
  if (path.find('\0') != std::string_view::npos) return {file(), error::badPath};
  const std::string name(path);
  // O_NONBLOCK: opening a pipe that has no writer must not hang; regular files ignore it.
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {file(), openError(errno)};
  struct stat st {};
  error err = error::none;
  if (fstat(fd, &st) != 0 || st.st_size < 0)
    err = error::readFailed;
  else if (!S_ISREG(st.st_mode))  // only regular files end: folders, pipes, devices are refused
    err = error::notFile;
  if (err == error::none)
    return {file(fd, static_cast<std::uint64_t>(st.st_size), stampOf(st)), err};
  close(fd);
  return {file(), err};
}

readResult readFile(file& f, std::span<char> into) {
  for (;;) {
    ssize_t n = read(static_cast<int>(f.handle()), into.data(), std::min(into.size(), ioChunk));
    if (n >= 0) return {static_cast<std::size_t>(n), error::none};
    if (errno != EINTR) return {0, error::readFailed};
  }
}

bool unchanged(const file& f, std::uint64_t given) {
  struct stat st {};
  return fstat(static_cast<int>(f.handle()), &st) == 0 && st.st_size >= 0 &&
         static_cast<std::uint64_t>(st.st_size) == f.size() && stampOf(st) == f.stamp() &&
         given == f.size();
}

bool dropsShellWords() {
  return true;
}

std::string_view lineEnd() {
  return "\n";
}

}  // namespace mdimage

// ---- STAND-IN, to be replaced at merge by the ending-signal work (issue 25) ----
// setEndingText for Linux and macOS, kept apart from the signal hold above: SIGINT and SIGTERM
// (unless the parent left them ignored) write the text, then end the tool by their default
// action. The hold saves this handler as the signal's action and puts it back before a held
// signal is raised again, so a signal mid-pass comes through here too.
namespace mdimage {

namespace {

char endingBytes[256];
volatile sig_atomic_t endingSize = 0;  // 0 while the bytes change

void writeEnding(int sig) {
  const int saved = errno;
  if (endingSize > 0)
    (void)!write(STDOUT_FILENO, endingBytes, static_cast<std::size_t>(endingSize));
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  (void)sigemptyset(&byDefault.sa_mask);
  (void)sigaction(sig, &byDefault, nullptr);
  (void)raise(sig);  // blocked while this handler runs: it acts once it returns
  errno = saved;
}

}  // namespace

void setEndingText(std::string_view text) {
  static const bool installed = [] {
    struct sigaction writer {};
    writer.sa_handler = writeEnding;
    if (sigemptyset(&writer.sa_mask) != 0) return false;
    for (int sig : {SIGINT, SIGTERM}) {
      struct sigaction was {};
      if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_DFL)
        (void)sigaction(sig, &writer, nullptr);
    }
    return true;
  }();
  (void)installed;
  endingSize = 0;
  const std::size_t n = std::min(text.size(), sizeof endingBytes);
  std::copy_n(text.data(), n, endingBytes);
  endingSize = static_cast<sig_atomic_t>(n);
}

}  // namespace mdimage
// ---- END OF STAND-IN ----
