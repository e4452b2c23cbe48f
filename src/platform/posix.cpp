// Linux and macOS: plain file descriptors for the console and files.
#include "posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#if !defined(__linux__)
#include <sys/select.h>
#endif
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

#include "platform.h"

namespace mdimage {

namespace posix {

bool writeAll(int fd, const char* data, std::size_t size, int patienceMs) {
  while (size > 0) {
    // A blocking write (a terminal stopped with Ctrl+S) is ended by a held signal, too.
    ssize_t n = writeLettingIn(fd, data, std::min(size, ioChunk));
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR && heldSignal() == 0) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ready = await(fd, POLLOUT, patienceMs);
      if (ready > 0 || (ready < 0 && errno == EINTR && heldSignal() == 0)) continue;
    }
    return false;
  }
  return true;
}

int pollMasked(struct pollfd* fds, nfds_t count, const struct timespec* within,
               const sigset_t* mask) {
#if defined(__linux__)
  return ppoll(fds, count, within, mask);
#else
  // macOS has no ppoll; for a few descriptors, pselect does the same.
  fd_set in;
  fd_set out;
  FD_ZERO(&in);
  FD_ZERO(&out);
  int top = -1;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd < 0) continue;  // left out, as poll leaves it
    if (fds[i].fd >= FD_SETSIZE) {
      errno = EINVAL;
      return -1;
    }
    if ((fds[i].events & POLLIN) != 0) FD_SET(fds[i].fd, &in);
    if ((fds[i].events & POLLOUT) != 0) FD_SET(fds[i].fd, &out);
    top = std::max(top, fds[i].fd);
  }
  const int r = pselect(top + 1, &in, &out, nullptr, within, mask);
  for (nfds_t i = 0; r > 0 && i < count; ++i) {
    if (fds[i].fd < 0) continue;
    fds[i].revents = static_cast<short>((FD_ISSET(fds[i].fd, &in) ? POLLIN : 0) |
                                        (FD_ISSET(fds[i].fd, &out) ? POLLOUT : 0));
  }
  return r;
#endif
}

namespace {

// Appends the byte as a terminal echoes it: a control byte other than a line feed or a tab as
// ^X (DEL as ^?), never as it is; any other byte as it is.
void appendShown(std::string& out, char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) {
    out += '^';
    out += static_cast<char>(u ^ 0x40);
  } else {
    out += c;
  }
}

}  // namespace

std::string harmless(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') continue;
    appendShown(out, line[i]);
  }
  return out;
}

void writeAtOnce(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    struct pollfd ready {
      fd, POLLOUT, 0
    };
    if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
    const ssize_t n = write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 256));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

// Keys typed while a status line shows: the terminal's mode before the tool turned its echo off,
// and what was typed, taken from the terminal when the echo came back, in pieces that the
// terminal had echoed already (typed before the echo went off) or not.
struct typedPiece {
  std::string bytes;
  bool shown;
};
struct {
  struct termios before {};
  volatile sig_atomic_t off = 0;  // the echo is off: an ending signal puts `before` back
  std::size_t shownAhead = 0;     // bytes of whole lines typed and echoed before it went off
  std::deque<typedPiece> held;    // taken from the terminal, not handed out yet
  // The deque's first block is allocated at start: where that little memory is not to be had,
  // ending there is all the tool could do anyway.
} typing;  // NOLINT(cert-err58-cpp)

}  // namespace

void showTyping() {
  if (typing.off != 0) (void)tcsetattr(STDIN_FILENO, TCSANOW, &typing.before);
}

}  // namespace posix

namespace {

using posix::ioChunk;
using posix::typing;

// Takes everything typed and not read yet, a line not ended too, into typing.held: in byte
// mode without echo, as the line mode would keep a line not ended from any read, and from
// the screen.
void takeTyped() {
  struct termios bytes = typing.before;
  bytes.c_lflag &= ~(ECHO | ECHONL | ICANON);
  bytes.c_cc[VMIN] = 0;
  bytes.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &bytes) != 0) return;
  std::string got;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  const std::size_t shown = std::min(typing.shownAhead, got.size());
  if (shown > 0) typing.held.push_back({got.substr(0, shown), true});
  if (got.size() > shown) typing.held.push_back({got.substr(shown), false});
}

// Shows typed bytes as a terminal echoes them: control characters as ^X, never as they are.
void echoTyped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) posix::appendShown(out, c);
  (void)posix::writeAll(STDOUT_FILENO, out.data(), out.size(), -1);
}

// Hands out the next line of what was typed while the echo was off (or as much of it as fits,
// or was taken), shown on the screen as it goes. The end-of-input key is a NUL byte there, as
// the line mode keeps it: it ends the line before it, or, at its start, this one read.
inputResult handTyped(std::span<char> into) {
  posix::typedPiece& front = typing.held.front();
  const std::size_t end = front.bytes.find_first_of(std::string_view("\n\0", 2));
  const bool eof = end != std::string::npos && front.bytes[end] == '\0';
  const std::size_t n = std::min(into.size(), end == std::string::npos ? front.bytes.size()
                                              : eof                    ? end
                                                                       : end + 1);
  std::copy_n(front.bytes.begin(), n, into.begin());
  if (!front.shown) echoTyped(std::string_view(front.bytes).substr(0, n));
  front.bytes.erase(0, eof && n == end ? n + 1 : n);
  if (front.bytes.empty()) typing.held.pop_front();
  return {n, n == 0 ? error::ended : error::none};
}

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

void quietTyping(bool quiet) {
  if (!quiet) {
    if (typing.off == 0) return;
    takeTyped();
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &typing.before);
    typing.off = 0;
    return;
  }
  // Only the terminal's foreground may change its mode: a change from the background would stop
  // the tool. Where the echo is off already, the parent wants nothing shown.
  struct termios t {};
  if (typing.off != 0 || isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1 ||
      tcgetpgrp(STDIN_FILENO) != getpgrp() || tcgetattr(STDIN_FILENO, &t) != 0 ||
      (t.c_lflag & ECHO) == 0)
    return;
  // In line mode FIONREAD counts the bytes of whole lines only: those typed before now (a paste
  // of several lines), echoed by the terminal already.
  int ahead = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &ahead) != 0 || ahead < 0) ahead = 0;
  typing.before = t;
  t.c_lflag &= ~(ECHO | ECHONL);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return;
  typing.shownAhead = static_cast<std::size_t>(ahead);
  typing.off = 1;
}

inputResult readInput(std::span<char> into) {
  if (!typing.held.empty() && !into.empty()) return handTyped(into);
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
  // Looked at mid-pass, so a signal can end a look that hangs as it can end a read.
  return posix::fstatLettingIn(static_cast<int>(f.handle()), st) == 0 && st.st_size >= 0 &&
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
