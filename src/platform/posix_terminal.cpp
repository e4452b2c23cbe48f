// Linux and macOS: the terminal while a pass shows its line. Typed keys are kept off the screen
// and shown after the prompt that answers them, a line begun then still to be edited.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>

#include "platform.h"
#include "posix.h"

namespace mdimage {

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

// Returns whether standard input is a terminal whose mode this process may change (only its
// foreground may: a change from the background would stop the tool), with that mode in `t`.
bool ownTerminal(struct termios& t) {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 &&
         tcgetpgrp(STDIN_FILENO) == getpgrp() && tcgetattr(STDIN_FILENO, &t) == 0;
}

// Puts the mode on the terminal with the ending signals guarded: one that comes before `settled`
// is called puts `was` back as the tool dies.
class modeChange {
 public:
  explicit modeChange(const struct termios& was) {
    typing.before = was;
    typing.off = 1;
    posix::updateEndingActions();
  }
  ~modeChange() {
    typing.off = 0;
    posix::updateEndingActions();
  }
  modeChange(const modeChange&) = delete;
  modeChange& operator=(const modeChange&) = delete;
};

// Lets the user go on with the line begun while the tool could not show it (the last of what was
// held): shown at the cursor, then edited as in the terminal's own line mode.
void takeUp() {
  struct termios mode {};
  if (!ownTerminal(mode)) return;  // then handed out as it stands
  std::string begun = std::move(typing.held.front().bytes);
  typing.held.pop_front();
  posix::edited e;
  {
    const modeChange guarded(mode);
    e = posix::editLine(std::move(begun), mode);
  }
  if (e.ended) e.line.push_back('\0');  // as the line mode keeps the end-of-input key
  typing.held.push_back({std::move(e.line), true});
  if (!e.after.empty()) typing.held.push_back({std::move(e.after), false});
}

// After a pass that left the echo on: a line begun before or during it (a paste with no line
// end) was echoed where the notice is about to go. It is taken from the terminal and off its row,
// to be shown again after the next prompt and edited there.
void settleBegun() {
  struct termios t {};
  int whole = 0;
  if (!ownTerminal(t) || (t.c_lflag & (ECHO | ICANON)) != (ECHO | ICANON) ||
      ioctl(STDIN_FILENO, FIONREAD, &whole) != 0)
    return;
  // Out of line mode, FIONREAD counts the line not ended too.
  struct termios bytes = t;
  bytes.c_lflag &= ~ICANON;
  bytes.c_cc[VMIN] = 0;
  bytes.c_cc[VTIME] = 0;
  const modeChange guarded(t);
  int all = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &bytes) != 0) return;
  if (ioctl(STDIN_FILENO, FIONREAD, &all) == 0 && all > whole) {
    typing.shownAhead = static_cast<std::size_t>(whole);
    takeTyped();
    (void)posix::writeAll(STDOUT_FILENO, "\r\033[K", 4);
  }
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// Hands out the next line of what was typed while the echo was off (or as much of it as fits,
// or was taken), shown on the screen as it goes. The end-of-input key is a NUL byte there, as
// the line mode keeps it: it ends the line before it, or, at its start, this one read.
inputResult handTyped(std::span<char> into) {
  if (typing.held.size() == 1 && !typing.held.front().shown &&
      typing.held.front().bytes.find_first_of(std::string_view("\n\0", 2)) == std::string::npos)
    takeUp();
  typedPiece& front = typing.held.front();
  const std::size_t end = front.bytes.find_first_of(std::string_view("\n\0", 2));
  const bool eof = end != std::string::npos && front.bytes[end] == '\0';
  const std::size_t n = std::min(into.size(), end == std::string::npos ? front.bytes.size()
                                              : eof                    ? end
                                                                       : end + 1);
  std::copy_n(front.bytes.begin(), n, into.begin());
  if (!front.shown) posix::echoTyped(std::string_view(front.bytes).substr(0, n));
  front.bytes.erase(0, eof && n == end ? n + 1 : n);
  if (front.bytes.empty()) typing.held.pop_front();
  return {n, n == 0 ? error::ended : error::none};
}

}  // namespace

namespace posix {

void showTyping() {
  if (typing.off != 0) (void)tcsetattr(STDIN_FILENO, TCSANOW, &typing.before);
}

bool typingOff() {
  return typing.off != 0;
}

}  // namespace posix

void quietTyping(bool quiet) {
  if (!quiet) {
    if (typing.off == 0) return settleBegun();
    takeTyped();
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &typing.before);
    typing.off = 0;
    posix::updateEndingActions();
    return;
  }
  // Where the echo is off already, the parent wants nothing shown.
  struct termios t {};
  if (typing.off != 0 || !ownTerminal(t) || (t.c_lflag & ECHO) == 0) return;
  // In line mode FIONREAD counts the bytes of whole lines only: those typed before now (a paste
  // of several lines), echoed by the terminal already.
  int ahead = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &ahead) != 0 || ahead < 0) ahead = 0;
  typing.before = t;
  t.c_lflag &= ~(ECHO | ECHONL);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return;
  typing.shownAhead = static_cast<std::size_t>(ahead);
  typing.off = 1;
  posix::updateEndingActions();
}

inputResult readInput(std::span<char> into) {
  if (!typing.held.empty() && !into.empty()) return handTyped(into);
  for (;;) {
    ssize_t n = read(STDIN_FILENO, into.data(), std::min(into.size(), posix::ioChunk));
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

}  // namespace mdimage
