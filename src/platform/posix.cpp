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

// Signal numbers stay below this (64 on Linux, 31 on macOS; 128 on some Linux ports).
constexpr int signalLimit = 129;

// The signals whose default action ends the process and that a program may catch, less those
// that come from its own faults (SEGV, BUS, FPE, ILL, TRAP, ABRT, SYS) and SIGPIPE, which the
// tool ignores. Any of them, left to act mid-pass, would end the tool with the helper's input
// closed by the kernel, and the helper would take a cut text.
struct endingList {
  int sigs[signalLimit];
  std::size_t count = 0;

  endingList() {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                    SIGVTALRM, SIGPROF}) {
      sigs[count++] = sig;
    }
#if defined(__linux__)
    for (int sig : {SIGSTKFLT, SIGIO, SIGPWR}) sigs[count++] = sig;  // SIGIO ends only here
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < signalLimit; ++sig) sigs[count++] = sig;
#endif
  }
  const int* begin() const {
    return sigs;
  }
  const int* end() const {
    return sigs + count;
  }
};

const endingList& ending() {
  static const endingList list;
  return list;
}

// The hold on the ending signals; changed only by the tool's own code, never in a handler.
struct {
  bool on = false;
  sigset_t set;                       // the signals held
  sigset_t before;                    // the mask before the hold
  sigset_t during;                    // the mask while it holds
  struct sigaction was[signalLimit];  // actions before the hold, by signal
} hold;

// The held signal that came while let in by await or a read; the only thing a handler touches.
volatile sig_atomic_t caught = 0;

void onHeld(int sig) {
  caught = sig;
}

// Returns whether the action is the system's default one.
bool byDefault(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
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

// Blocked first, so that none can come between the look at a signal's action and the hold. No
// SA_RESTART: a held signal let in must end the read or wait it comes in.
void holdSignals() {
  if (hold.on) return;
  struct sigaction catcher {};
  catcher.sa_handler = onHeld;
  sigset_t all;
  bool ok = sigemptyset(&all) == 0 && sigemptyset(&hold.set) == 0;
  for (int sig : ending()) ok = ok && sigaddset(&all, sig) == 0;
  catcher.sa_mask = all;
  if (!ok || sigprocmask(SIG_BLOCK, &all, &hold.before) != 0) return;
  hold.during = hold.before;
  for (int sig : ending()) {
    struct sigaction& was = hold.was[sig];
    if (sigismember(&hold.before, sig) == 1 || sigaction(sig, nullptr, &was) != 0 ||
        !byDefault(was) || sigaction(sig, &catcher, nullptr) != 0)
      continue;
    (void)sigaddset(&hold.set, sig);
    (void)sigaddset(&hold.during, sig);
  }
  caught = 0;
  hold.on = true;
  if (sigprocmask(SIG_SETMASK, &hold.during, nullptr) != 0) releaseSignals();
}

void releaseSignals() {
  if (!hold.on) return;
  hold.on = false;
  for (int sig : ending()) {
    if (sigismember(&hold.set, sig) == 1) (void)sigaction(sig, &hold.was[sig], nullptr);
  }
  // One the handler took is no longer pending: raised again, it comes with its own action (and
  // ends the tool, a core dumped for QUIT where cores are on) when the mask opens.
  if (caught != 0) (void)raise(caught);
  caught = 0;
  (void)sigprocmask(SIG_SETMASK, &hold.before, nullptr);
}

int heldSignal() {
  if (!hold.on) return 0;
  if (caught != 0) return caught;
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int sig : ending()) {
    if (sigismember(&hold.set, sig) == 1 && sigismember(&pending, sig) == 1) return sig;
  }
  return 0;
}

// A signal that comes between the opening of the mask and the read's start is caught before the
// read and seen here; only one in the few instructions after that check waits for the read.
ssize_t readLettingIn(int fd, char* into, std::size_t size) {
  if (!hold.on) return read(fd, into, size);
  if (sigprocmask(SIG_SETMASK, &hold.before, nullptr) != 0) return read(fd, into, size);
  ssize_t n = -1;
  if (caught == 0) {
    n = read(fd, into, size);
  } else {
    errno = EINTR;
  }
  const int err = errno;
  (void)sigprocmask(SIG_SETMASK, &hold.during, nullptr);
  errno = err;
  return n;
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

bool inputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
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
    const int fd = static_cast<int>(f.handle());
    ssize_t n = posix::readLettingIn(fd, into.data(), std::min(into.size(), ioChunk));
    if (n >= 0) return {static_cast<std::size_t>(n), error::none};
    // A signal held mid-pass ends the read: the caller gives up the pass, and the tool ends.
    if (errno != EINTR || posix::heldSignal() != 0) return {0, error::readFailed};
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
