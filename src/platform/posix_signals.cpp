// Linux and macOS: what a signal that ends the tool does first. Every signal keeps its default
// action, save that while a pass shows its line (or the terminal's mode is changed), one that
// would end the tool puts the terminal's echo back and erases the line on its way.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform.h"
#include "posix.h"

namespace mdimage {

namespace {

// What is written to standard output as a signal ends the tool (a status line's erase), read by
// the handler: the size is set to 0 while the bytes change.
char endingText[256];
volatile sig_atomic_t endingSize = 0;

// Signal numbers stay below this (64 on Linux, 31 on macOS; 128 on some Linux ports).
constexpr int signalLimit = 129;

// The catchable signals whose default action ends the tool, its own faults' among them; not
// SIGPIPE, which the tool ignores.
struct endingList {
  int sigs[signalLimit];
  std::size_t count = 0;

  endingList() {
    for (int sig :
         {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM,
          SIGPROF, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP}) {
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

// The ending signals that the parent left at their default action, unblocked: the only ones the
// tool takes over (a sanitizer's or a debugger's handler is left in place). Found once, before
// the tool sets any action of its own.
sigset_t leftDefault;
// Writes the ending text, only if the output takes it at once: a terminal stopped with Ctrl+S
// must not hold the tool as it dies. A few bytes, so a ready terminal takes them whole.
void writeEndingText() {
  if (endingSize <= 0) return;
  struct pollfd ready {
    STDOUT_FILENO, POLLOUT, 0
  };
  if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
  const ssize_t n = write(STDOUT_FILENO, endingText, static_cast<std::size_t>(endingSize));
  (void)n;  // nothing more to do if it fails: the tool is ending
}

// Puts the terminal right, then dies of the signal: SA_RESETHAND has put the default action
// back, so a sent signal comes again as the handler returns, and a fault as the instruction is
// retried.
void onEnding(int sig) {
  const int saved = errno;
  posix::showTyping();
  writeEndingText();
  (void)raise(sig);
  errno = saved;
}

// Returns the ending signals now at their default action and unblocked.
sigset_t atDefault() {
  sigset_t found;
  sigset_t mask;
  (void)sigemptyset(&found);
  if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0) return found;
  for (int sig : ending()) {
    struct sigaction now {};
    if (sigismember(&mask, sig) == 0 && sigaction(sig, nullptr, &now) == 0 &&
        (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL)
      (void)sigaddset(&found, sig);
  }
  return found;
}

// Sets, for each signal the tool took over, onEnding while there is something to put right as
// the tool dies (a line to erase, the terminal's mode to put back), else the default action.
void setEndingActions() {
  const bool guard = endingSize > 0 || posix::typingOff();
  struct sigaction act {};
  act.sa_handler = guard ? onEnding : SIG_DFL;
  act.sa_flags = guard ? SA_RESETHAND : 0;
  if (sigemptyset(&act.sa_mask) != 0) return;
  for (int sig : ending()) (void)sigaddset(&act.sa_mask, sig);
  for (int sig : ending()) {
    if (sigismember(&leftDefault, sig) == 1) (void)sigaction(sig, &act, nullptr);
  }
}
}  // namespace

namespace posix {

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

void updateEndingActions() {
  setEndingActions();
}

void eraseStatus() {
  writeEndingText();
}

}  // namespace posix
void setEndingText(std::string_view text) {
  posix::setSignals();
  endingSize = 0;
  const std::size_t size = std::min(text.size(), sizeof endingText);
  std::memcpy(endingText, text.data(), size);
  endingSize = static_cast<sig_atomic_t>(size);
  setEndingActions();
}

}  // namespace mdimage
