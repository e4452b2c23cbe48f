// Linux and macOS: a line begun while the terminal's echo was off, taken from the terminal and
// shown again, edited from there on as the terminal's own line mode would: its erase, kill and
// word-erase keys, Enter and the end-of-input key.
#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "posix.h"

namespace mdimage::posix {

namespace {

// Returns the columns a terminal gives the character that starts at `at`: two for the wide
// ones of East Asian scripts, none for a byte that goes on a character, one for the rest.
int columnsOf(const std::string& line, std::size_t at) {
  const auto lead = static_cast<unsigned char>(line[at]);
  if ((lead & 0xC0) == 0x80) return 0;
  if (lead < 0x20 || lead == 0x7f) return 2;  // shown as ^X
  if (lead < 0xE0) return 1;
  char32_t cp = lead & 0x0F;
  for (std::size_t i = at + 1;
       i < line.size() && i < at + 4 && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80; ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(line[i]) & 0x3F);
  }
  if (lead >= 0xF0) cp &= 0x1FFFFF;
  const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                    (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
  return wide ? 2 : 1;
}

// Takes the line's last character off it and off the screen.
void eraseLast(std::string& line) {
  std::size_t at = line.size();
  while (at > 0 && (static_cast<unsigned char>(line[--at]) & 0xC0) == 0x80) {
  }
  std::string out;
  for (int w = columnsOf(line, at); w > 0; --w) out += "\b \b";
  line.erase(at);
  (void)writeAll(STDOUT_FILENO, out.data(), out.size());
}

// Takes the line's last word (and the blanks after it) off, as the word-erase key does.
void eraseWord(std::string& line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) eraseLast(line);
  while (!line.empty() && line.back() != ' ' && line.back() != '\t') eraseLast(line);
}

// Acts on one key; returns true once the line has ended (Enter, or the end-of-input key).
bool key(char c, const struct termios& mode, std::string& line, bool& ended) {
  const auto u = static_cast<cc_t>(c);
  const auto is = [&](int which) { return mode.c_cc[which] != 0 && u == mode.c_cc[which]; };
  if (is(VERASE) || c == '\b') {
    if (!line.empty()) eraseLast(line);
  } else if (is(VKILL)) {
    while (!line.empty()) eraseLast(line);
  } else if (is(VWERASE)) {
    eraseWord(line);
  } else if (is(VEOF)) {
    ended = line.empty();  // at the line's start it ends this one read; else it hands it out
    return true;
  } else if (c == '\n' || c == '\r') {
    line += '\n';
    (void)writeAll(STDOUT_FILENO, "\n", 1);
    return true;
  } else {
    line += c;
    echoTyped(std::string_view(&c, 1));
  }
  return false;
}

}  // namespace

edited editLine(std::string begun, const struct termios& lineMode) {
  edited out{std::move(begun), {}, false};
  echoTyped(out.line);
  struct termios keys = lineMode;
  keys.c_lflag &= ~(ECHO | ECHONL | ICANON);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) return out;
  char buf[4096];
  for (bool over = false; !over;) {
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the terminal has gone: the line as it stands
    for (ssize_t i = 0; i < n; ++i) {
      if (over) {
        out.after.push_back(buf[i]);
      } else {
        over = key(buf[i], lineMode, out.line, out.ended);
      }
    }
  }
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &lineMode);
  return out;
}

}  // namespace mdimage::posix
