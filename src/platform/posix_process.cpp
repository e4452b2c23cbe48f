// Linux and macOS: starting a helper program, and waiting for it to end.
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
#include <chrono>
#include <cstdlib>

#include "posix.h"

extern char** environ;

namespace mdimage::posix {

namespace {

using clock = std::chrono::steady_clock;

enum class watch { ended, late, unsupported };

// Waits on the process itself until it ends or the deadline passes, calling drain whenever
// `watched` has something to read (until drain says it is over); unsupported where the system
// has no way to wait for one process with a time limit (then the caller polls).
watch awaitEnd(pid_t pid, clock::time_point deadline, int watched, const drainer& drain) {
#if defined(__linux__) && defined(SYS_pidfd_open)
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return watch::unsupported;  // kernels before 5.3
  struct pollfd p[2] = {{fd, POLLIN, 0}, {drain ? watched : -1, POLLIN, 0}};
  int ready = 0;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    ready = poll(p, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || p[0].revents != 0) break;
    if (p[1].revents != 0 && !drain()) p[1].fd = -1;  // its end: watched no more
  }
  close(fd);
  return ready > 0 ? watch::ended : ready == 0 ? watch::late : watch::unsupported;
#else
  (void)pid;
  (void)deadline;
  (void)watched;
  (void)drain;
  return watch::unsupported;
#endif
}

#if !defined(__APPLE__) && !(defined(__GLIBC__) && (__GLIBC__ * 100 + __GLIBC_MINOR__ >= 234))
// Returns 0 once every descriptor above standard error is marked close-on-exec, else an errno.
int closeOnExec() {
  DIR* dir = opendir("/dev/fd");
  if (dir == nullptr) return errno;
  int rc = 0;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == dirfd(dir)) continue;
    const int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0 &&
        fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC) != 0)
      rc = errno;
  }
  closedir(dir);
  return rc;
}
#endif

// Returns 0 once the helper is set to start with no descriptor above standard error, else an
// errno: the copy it may leave behind to serve the clipboard must hold open nothing of ours or
// of our parent's (a pipe a script reads to its end, a file it means to remove).
int closeOthers(posix_spawn_file_actions_t& actions, short& flags) {
#if defined(__APPLE__)
  (void)actions;
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return 0;
#elif defined(__GLIBC__) && (__GLIBC__ * 100 + __GLIBC_MINOR__ >= 234)
  (void)flags;
  return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#else
  // No spawn action for it here: marked in the tool itself, which starts no other program.
  (void)actions;
  (void)flags;
  return closeOnExec();
#endif
}

}  // namespace

// A helper still running at the limit is ended alone: the copy that xclip or xsel leaves behind
// to serve the clipboard lives in its group, and already holds the text.
bool reap(pid_t pid, std::chrono::milliseconds limit, int& status, int watchedFd,
          const drainer& drain) {
  const auto deadline = clock::now() + limit;
  const watch watched = awaitEnd(pid, deadline, watchedFd, drain);
  bool draining = watchedFd >= 0 && drain && watched == watch::unsupported;
  for (;;) {
    if (draining) draining = drain();  // where the wait polls, the pipe is read as it goes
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
  (void)kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

int spawn(const char* const* argv, int in, int err, pid_t& pid) {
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
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &pipeSig);
  // A group of its own: Ctrl+C at the terminal must not take down the copy that xclip or
  // wl-copy leaves behind to serve the clipboard, and a hung helper is ended with its children.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
  if (rc == 0) rc = closeOthers(actions, flags);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, flags);
  if (rc == 0) {
    rc = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

}  // namespace mdimage::posix
