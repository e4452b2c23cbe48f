// What the POSIX console, files and clipboard helpers share.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace mdimage::posix {

// Largest single read or write: macOS refuses one of INT_MAX bytes or more.
inline constexpr std::size_t ioChunk = std::size_t{1} << 30;

// Returns whether all bytes went out, waiting for as long as the descriptor needs.
bool writeAll(int fd, const char* data, std::size_t size);

// Returns the line made harmless for a terminal: control bytes (escape sequences that would
// retitle the window or clear the screen) as ^X, as cat -v shows them; tabs and line ends kept,
// the "\r" of a CR LF dropped.
std::string harmless(std::string_view line);

// Appends the byte as a terminal echoes it: a control byte other than a line feed or a tab as
// ^X (DEL as ^?), never as it is; any other byte as it is.
void appendShown(std::string& out, char c);

// Shows typed bytes on standard output as a terminal echoes them (control bytes as ^X).
void echoTyped(std::string_view bytes);

// Writes to fd only what it takes at once, a little at a time; the rest is dropped.
void writeAtOnce(int fd, std::string_view bytes);

// Sets the signal dispositions the tool relies on, once.
void setSignals();

// Puts in place what a signal that ends the tool does first, as the status line and the
// terminal's mode now need it; called whenever either changes.
void updateEndingActions();

// Puts back the echo and line mode of the terminal that standard input reads, where the tool
// changed them; safe in a signal handler.
void showTyping();

// Returns whether the tool has the terminal's mode changed (its echo off).
bool typingOff();

// Takes the status line (the progress of a pass) off the screen, if one is drawn and the
// output takes the erase at once; the line's next redraw puts it back.
void eraseStatus();

// Returns a new file with no name, in memory where the system has such files, open for reading
// and writing and closed on exec; -1 when none can be made.
int anonymousFile();

// Starts argv[0], found on PATH, in a process group of its own with its standard input on `in`,
// its output on /dev/null, its error output on `err` and no other descriptor; returns 0, else an
// errno (ENOENT: not found).
int spawn(const char* const* argv, int in, int err, pid_t& pid);

// Waits up to `within` for the process to end; returns true, with its wait status, once it has.
bool awaitExit(pid_t pid, std::chrono::milliseconds within, int& status);

// A line taken up again by editLine: as the user ended it ("\n" at its end when by Enter), and
// what was typed after it.
struct edited {
  std::string line;
  std::string after;
  bool ended = false;  // the end-of-input key at the line's start: this one read ends with nothing
};

// Shows `begun` at the cursor and lets the user go on with it, echoing the keys and acting on
// the erase, kill, word-erase and end-of-input keys of `lineMode` (the terminal's line mode, put
// back before it returns), until Enter or the end-of-input key.
edited editLine(std::string begun, const struct termios& lineMode);

}  // namespace mdimage::posix
