// Linux and macOS: the desktop's clipboard helper programs. The text is made whole in an
// anonymous memory file first; only then is the helper started, with that file as its input.
// A tool that dies before then leaves the clipboard as it was; a helper started has the whole
// text, whatever becomes of the tool.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "platform.h"
#include "posix.h"

namespace mdimage {

namespace {

// How long a helper may read nothing of its input, or go on running once it has read it, before
// it is given up on. Loaded machines were seen to stall a healthy xclip for over a second
// between two reads; ten seconds leave room for far worse, and still report a stuck helper
// while the user waits for the notice.
constexpr auto helperStall = std::chrono::seconds(10);

// How often the helper's progress is looked at (and the line that shows it redrawn).
constexpr auto lookEvery = std::chrono::milliseconds(100);

// Most of the helper's words passed on when it fails.
constexpr std::size_t wordsMost = 16384;

using helperArgs = const char* const*;

// Writes the words on standard error, harmless at a terminal, with the status line taken off the
// screen first so that they stand on rows of their own; standard output keeps only the tool's
// own texts.
void tell(std::string_view words) {
  if (isatty(STDERR_FILENO) != 1) return posix::writeAtOnce(STDERR_FILENO, words);
  posix::eraseStatus();
  posix::writeAtOnce(STDERR_FILENO, posix::harmless(words));
}

// Says once, on standard error, why no clipboard could be had.
void sayOnce(bool& said, std::string_view why) {
  if (!std::exchange(said, true)) tell(why);
}

#ifndef __APPLE__
// Told the type, wl-copy skips guessing it, which runs several programs on every copy.
constexpr const char* wlCopy[] = {"wl-copy", "--type", "text/plain;charset=utf-8", nullptr};
constexpr const char* xclip[] = {"xclip", "-selection", "clipboard", nullptr};
constexpr const char* xsel[] = {"xsel", "--clipboard", "--input", nullptr};

// Returns whether the variable names a display or compositor to talk to.
bool present(const char* name) {
  // The tool never sets a variable, so no other thread can change the environment under it.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return value != nullptr && value[0] != '\0';
}
#endif

// Returns the helpers to try for the session, in order, up to a null; none without a session.
const helperArgs* sessionHelpers() {
#ifdef __APPLE__
  static constexpr const char* pbcopy[] = {"pbcopy", nullptr};
  static const helperArgs mac[] = {pbcopy, nullptr};
  return mac;
#else
  // The session's own helper first; a Wayland desktop with X apps may only have xclip.
  static const helperArgs both[] = {wlCopy, xclip, xsel, nullptr};
  static const helperArgs wayland[] = {wlCopy, nullptr};
  const bool x11 = present("DISPLAY");
  if (present("WAYLAND_DISPLAY")) return x11 ? both : wayland;
  return x11 ? both + 1 : nullptr;
#endif
}

// Passes on what the failed helper said (its first wordsMost bytes).
void passOnWords(int words) {
  std::string said(wordsMost, '\0');
  const ssize_t n = pread(words, said.data(), said.size(), 0);
  if (n <= 0) return;
  said.resize(static_cast<std::size_t>(n));
  if (said.back() != '\n') said += '\n';
  tell(said);
}

// Where the helper has got in its input, the offset of the open file it shares with us.
std::uint64_t readSoFar(int text) {
  const off_t at = lseek(text, 0, SEEK_CUR);
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

// Waits for the helper's first process to end, telling `taken` how far it has read; one that
// reads nothing for helperStall (or goes on that long once it has read all) is ended, alone: a
// copy it left to serve the clipboard has the whole text. Returns whether it ended well, having
// read the whole text.
bool awaitHelper(pid_t pid, int text, std::uint64_t length, const takenFn& taken) {
  using clock = std::chrono::steady_clock;
  std::uint64_t got = 0;
  auto deadline = clock::now() + helperStall;
  int status = 0;
  for (;;) {
    const bool ended = posix::awaitExit(pid, lookEvery, status);
    const std::uint64_t at = readSoFar(text);
    if (at > got) {
      got = at;
      deadline = clock::now() + helperStall;
    }
    if (taken) taken(std::min(got, length));
    if (ended) break;
    if (clock::now() >= deadline) {
      (void)kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == length;
}

// Starts the first of the helpers that is installed on the text, rewound, and waits for it;
// noClipboard when none is, helperFailed when it failed.
error handOver(const helperArgs* helpers, int text, std::uint64_t length, const takenFn& taken) {
  static bool saidNoHelper = false;
  const int words = posix::anonymousFile();
  if (words < 0) return error::helperFailed;
  error err = error::noClipboard;
  for (; *helpers != nullptr && err == error::noClipboard; ++helpers) {
    pid_t pid = -1;
    if (lseek(text, 0, SEEK_SET) != 0) break;
    const int rc = posix::spawn(*helpers, text, words, pid);
    if (rc == ENOENT) continue;
    err = rc == 0 && awaitHelper(pid, text, length, taken) ? error::none : error::helperFailed;
  }
  // Its serving copy (xclip's, xsel's) keeps the file open: the text's memory is let go now, as
  // every helper has read all of its input by the time its first process ends.
  // Should that fail, the memory goes only once the serving copy ends: nothing else to do.
  const bool letGo = ftruncate(text, 0) == 0;
  (void)letGo;
  if (err == error::helperFailed) passOnWords(words);
  close(words);
  if (err == error::noClipboard) {
    sayOnce(saidNoHelper,
            "mdimage: no clipboard: none of its helper programs is installed "
            "(wl-copy, xclip, xsel)\n");
  }
  return err;
}

}  // namespace

streamResult startClipboard(std::uint64_t length) {
  static bool saidNoSession = false;
  posix::setSignals();
  if (sessionHelpers() == nullptr) {
    sayOnce(saidNoSession,
            "mdimage: no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set "
            "(no desktop session)\n");
    return {{}, error::noClipboard};
  }
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return {{}, error::noMemory};
  const int fd = posix::anonymousFile();
  if (fd < 0) return {{}, error::helperFailed};
  clipboardStream s;
  s.text = fd;
  s.length = length;
  return {s, error::none};
}

error writeClipboard(clipboardStream& s, std::string_view piece) {
  if (s.text < 0 || piece.size() > s.length - s.given) return error::helperFailed;
  if (!posix::writeAll(static_cast<int>(s.text), piece.data(), piece.size())) {
    abortClipboard(s);  // a memory file that can't grow: out of memory
    return error::helperFailed;
  }
  s.given += piece.size();
  return error::none;
}

error finishClipboard(clipboardStream& s, const takenFn& taken) {
  const int text = static_cast<int>(s.text);
  if (text < 0) return error::helperFailed;
  struct stat st {};
  const bool whole = s.given == s.length && fstat(text, &st) == 0 && st.st_size >= 0 &&
                     static_cast<std::uint64_t>(st.st_size) == s.length;
  const helperArgs* helpers = sessionHelpers();
  const error err =
      whole && helpers != nullptr ? handOver(helpers, text, s.length, taken) : error::helperFailed;
  abortClipboard(s);
  return err;
}

void abortClipboard(clipboardStream& s) {
  if (s.text >= 0) close(static_cast<int>(s.text));
  s = clipboardStream{};
}

}  // namespace mdimage
