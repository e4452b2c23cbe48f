// Linux and macOS: plain file descriptors for the console and files.
#include "posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform.h"

namespace mdimage {

namespace posix {

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, std::min(size, ioChunk));
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready {
        fd, POLLOUT, 0
      };
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return false;
  }
  return true;
}

void appendShown(std::string& out, char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) {
    out += '^';
    out += static_cast<char>(u ^ 0x40);
  } else {
    out += c;
  }
}

void echoTyped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) appendShown(out, c);
  (void)writeAll(STDOUT_FILENO, out.data(), out.size());
}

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

// Returns a file made in the temporary folder and unlinked at once, closed on exec; -1 if none.
int unlinkedFile() {
  // The tool never sets a variable, so no other thread can change the environment under it.
  const char* dir = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe)
  std::string folder = dir != nullptr && dir[0] == '/' ? dir : "/tmp";
  int fd = -1;
#if defined(O_TMPFILE)
  // A file that never had a name: nothing can be left of it.
  fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = folder + "/mdimage-XXXXXX";
  fd = mkstemp(name.data());
  if (fd < 0) return -1;
  (void)unlink(name.c_str());
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) return fd;
  close(fd);
  return -1;
}

}  // namespace

int anonymousFile() {
#if defined(__linux__) && defined(MFD_CLOEXEC)
  const int fd = memfd_create("mdimage", MFD_CLOEXEC);
  if (fd >= 0) return fd;
#endif
  return unlinkedFile();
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
  return posix::writeAll(STDOUT_FILENO, line.data(), line.size()) ? error::none
                                                                  : error::writeFailed;
}

error writeStatus(std::string_view text) {
  posix::setSignals();
  return posix::writeAll(STDOUT_FILENO, text.data(), text.size()) ? error::none
                                                                  : error::writeFailed;
}

int outputColumns() {
  struct winsize size {};
  if (isatty(STDOUT_FILENO) != 1 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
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
    ssize_t n = read(fd, into.data(), std::min(into.size(), ioChunk));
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
