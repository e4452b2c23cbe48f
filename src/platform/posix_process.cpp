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

bool awaitExit(pid_t pid, std::chrono::milliseconds within, int& status) {
  const auto deadline = clock::now() + within;
#if defined(__linux__) && defined(SYS_pidfd_open)
  // Readable once the process has ended; kernels before 5.3 have no pidfd, and nap below.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    int ready = 0;
    do {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
      ready = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    close(fd);
    if (ready == 0) return false;
  }
#endif
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return false;
    if (clock::now() >= deadline) return false;
    struct timespec nap {
      0, 2000000
    };
    nanosleep(&nap, nullptr);
  }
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
