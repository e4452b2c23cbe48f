// Linux and macOS: the signals that would end the tool, held off while a clipboard helper is fed
// and acted on where the helper can be ended cleanly; and what is written as the tool dies.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(__linux__)
#include <sys/select.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform.h"
#include "posix.h"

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
  sigset_t set;     // the signals held
  sigset_t before;  // the mask before the hold
  sigset_t during;  // the mask while it holds
} hold;

// The ending signals that the parent left at their default action, unblocked: the only ones the
// tool takes over. Found once, before the tool sets any action of its own.
sigset_t leftDefault;

// What is written to standard output as a signal ends the tool (a status line's erase), read by
// the handler: the size is set to 0 while the bytes change.
char endingText[256];
volatile sig_atomic_t endingSize = 0;

// Takes the status line off the screen, then dies of the signal by its default action.
void onEnding(int sig) {
  const int saved = errno;
  showTyping();
  if (endingSize > 0) {
    const ssize_t n = write(STDOUT_FILENO, endingText, static_cast<std::size_t>(endingSize));
    (void)n;  // nothing more to do if it fails: the tool is ending
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  (void)sigemptyset(&byDefault.sa_mask);
  (void)sigaction(sig, &byDefault, nullptr);
  (void)raise(sig);  // comes as the handler returns, with the default action
  errno = saved;
}

// Sets, for each signal the tool took over, its action outside the hold: the default, or
// onEnding while there is something to write as the tool dies.
void setRestingActions() {
  struct sigaction rest {};
  rest.sa_handler = endingSize > 0 ? onEnding : SIG_DFL;
  if (sigemptyset(&rest.sa_mask) != 0) return;
  for (int sig : ending()) (void)sigaddset(&rest.sa_mask, sig);
  for (int sig : ending()) {
    if (sigismember(&leftDefault, sig) == 1) (void)sigaction(sig, &rest, nullptr);
  }
}

// The held signal that came while let in by await or a read; the only thing a handler touches.
volatile sig_atomic_t caught = 0;

void onHeld(int sig) {
  caught = sig;
}

// Returns whether the action is the system's default one.
bool byDefault(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// Returns the ending signals now at their default action and unblocked.
sigset_t atDefault() {
  sigset_t found;
  sigset_t mask;
  (void)sigemptyset(&found);
  if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0) return found;
  for (int sig : ending()) {
    struct sigaction now {};
    if (sigismember(&mask, sig) == 0 && sigaction(sig, nullptr, &now) == 0 && byDefault(now))
      (void)sigaddset(&found, sig);
  }
  return found;
}

}  // namespace

// A helper that quits early must give a write error (EPIPE), not kill the whole tool; a parent
// may have left SIGCHLD ignored (inherited through exec), which makes the kernel reap our helpers
// itself, so that waitpid could never tell how they ended.
void setSignals() {
  static const bool done = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    leftDefault = atDefault();
    return sigemptyset(&ignore.sa_mask) == 0 && sigemptyset(&byDefault.sa_mask) == 0 &&
           sigaction(SIGPIPE, &ignore, nullptr) == 0 &&
           sigaction(SIGCHLD, &byDefault, nullptr) == 0;
  }();
  (void)done;
}

// Blocked first, so that none can come between the mask's look and the hold. No SA_RESTART: a
// held signal let in must end the read or wait it comes in.
void holdSignals() {
  if (hold.on) return;
  setSignals();
  struct sigaction catcher {};
  catcher.sa_handler = onHeld;
  sigset_t all;
  bool ok = sigemptyset(&all) == 0 && sigemptyset(&hold.set) == 0;
  for (int sig : ending()) ok = ok && sigaddset(&all, sig) == 0;
  catcher.sa_mask = all;
  if (!ok || pthread_sigmask(SIG_BLOCK, &all, &hold.before) != 0) return;
  hold.during = hold.before;
  for (int sig : ending()) {
    if (sigismember(&leftDefault, sig) != 1 || sigismember(&hold.before, sig) == 1 ||
        sigaction(sig, &catcher, nullptr) != 0)
      continue;
    (void)sigaddset(&hold.set, sig);
    (void)sigaddset(&hold.during, sig);
  }
  caught = 0;
  hold.on = true;
  if (pthread_sigmask(SIG_SETMASK, &hold.during, nullptr) != 0) releaseSignals();
}

void releaseSignals() {
  if (!hold.on) return;
  hold.on = false;
  setRestingActions();
  // One the handler took is no longer pending: raised again, it comes with its own action (and
  // ends the tool, a core dumped for QUIT where cores are on) when the mask opens.
  if (caught != 0) (void)raise(caught);
  caught = 0;
  (void)pthread_sigmask(SIG_SETMASK, &hold.before, nullptr);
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

namespace {

// Returns what the system call returns, made with the held signals let in; -1 with EINTR, and
// the call not made, when one has come. One that comes between the opening of the mask and the
// call's start is caught before the call and seen here; only one in the few instructions after
// that look waits for the call.
template <class call>
auto lettingIn(call made) -> decltype(made()) {
  if (!hold.on || pthread_sigmask(SIG_SETMASK, &hold.before, nullptr) != 0) return made();
  decltype(made()) r = -1;
  if (caught == 0) {
    r = made();
  } else {
    errno = EINTR;
  }
  const int err = errno;
  (void)pthread_sigmask(SIG_SETMASK, &hold.during, nullptr);
  errno = err;
  return r;
}

}  // namespace

ssize_t readLettingIn(int fd, char* into, std::size_t size) {
  return lettingIn([&] { return read(fd, into, size); });
}

int fstatLettingIn(int fd, struct stat& st) {
  return lettingIn([&] { return fstat(fd, &st); });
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

// Outside a hold the actions change at once; during one, they are put in place as it ends.
void setEndingText(std::string_view text) {
  posix::setSignals();
  posix::endingSize = 0;
  const std::size_t size = std::min(text.size(), sizeof posix::endingText);
  std::memcpy(posix::endingText, text.data(), size);
  posix::endingSize = static_cast<sig_atomic_t>(size);
  if (!posix::hold.on) posix::setRestingActions();
}

}  // namespace mdimage
