#include "progress.h"

#include <cstdio>
#include <utility>

namespace mdimage {

namespace {

constexpr auto firstAfter = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(100);

// To the row's start, then delete it and the rows below it that a terminal narrowed since the
// last write (tmux, VTE, the Windows console) rewrapped the line onto: 32, more than its text
// takes one column wide. The cursor stays at the start of the line's row while it shows, so no
// row of it is above the cursor; a terminal that does not rewrap (xterm) keeps the row. Not
// "clear to the screen's end": tmux takes that, at the screen's top-left, for a clear screen and
// moves every row into its history, the line's with it, once per redraw.
constexpr std::string_view wipe = "\r\033[32M";
// What a signal or Ctrl+C writes: the wipe, and the terminal's wrap turned back on, should the
// signal come between the two halves of a redraw.
constexpr std::string_view ended = "\r\033[32M\033[?7h";

// The columns a line may take: the last is left free, as a terminal may wrap once it is written.
std::size_t roomIn(int columns) {
  return static_cast<std::size_t>(columns > 1 ? columns - 1 : 0);
}

}  // namespace

std::string progressText(std::uint64_t done, std::uint64_t total, int columns) {
  if (done > total) done = total;
  const auto percent =
      total == 0
          ? 100u
          : static_cast<unsigned>(static_cast<double>(done) * 100 / static_cast<double>(total));
  char full[64];
  char brief[8];
  int made = 0;
  // MB of 10^6 bytes, with tenths while the total is under 100 MB: whole tenths, cut, not rounded.
  if (total < 100000000) {
    made = std::snprintf(
        full, sizeof full, "%u%% %.1f/%.1f MB", percent,
        static_cast<double>(done / 100000) / 10,    // NOLINT(bugprone-integer-division)
        static_cast<double>(total / 100000) / 10);  // NOLINT(bugprone-integer-division)
  } else {
    made = std::snprintf(full, sizeof full, "%u%% %llu/%llu MB", percent,
                         static_cast<unsigned long long>(done / 1000000),
                         static_cast<unsigned long long>(total / 1000000));
  }
  if (made < 0 || std::snprintf(brief, sizeof brief, "%u%%", percent) < 0) return {};
  const std::size_t room = roomIn(columns);
  const std::string_view fits[] = {full, brief, ""};
  for (std::string_view text : fits) {
    if (text.size() <= room) return std::string(text);
  }
  return {};
}

lineScreen lineScreen::system() {
  return {outputColumns, writeStatus, setEndingText, quietTyping, clock::now};
}

progressLine::progressLine(lineScreen screen)
    : s_(std::move(screen)), start_(s_.now()), next_(start_ + firstAfter) {
  // Output that is no terminal now will not become one during the pass.
  over_ = s_.columns() <= 0;
}

progressLine::~progressLine() {
  erase();
}

void progressLine::show(std::uint64_t done, std::uint64_t total, bool atOnce) {
  if (over_) return;
  const clock::time_point now = s_.now();
  if (now < next_ && !(atOnce && now >= start_ + firstAfter)) return;
  next_ = now + redrawEvery;
  draw(done, total);
}

void progressLine::erase() {
  if (std::exchange(over_, true)) return;
  if (shown_) (void)s_.write(wipe);
  shown_ = false;
  // Once the line is gone: what was typed meanwhile (or begun at the cursor, where the notice
  // goes) shows after the prompt that answers it. The echo is back before the ending goes, so
  // that a signal between the two finds it on.
  s_.quiet(false);
  if (std::exchange(held_, false)) s_.ending("");
}

void progressLine::draw(std::uint64_t done, std::uint64_t total) {
  const int columns = s_.columns();
  const std::string text = progressText(done, total, columns);
  // Drawn again even as it stands: a terminal may take a resize only after the redraw that
  // followed it, and the next one puts the line right again.
  if (text.empty() && !shown_) return;
  if (!held_) {
    // Only a pass that shows its line keeps typed keys off the screen, and the erase a signal
    // writes is set before the echo goes, so that a signal finds the echo to put back.
    s_.ending(ended);
    s_.quiet(true);
    held_ = true;
  }
  std::string out(wipe);
  if (!text.empty()) {
    // With the terminal's wrap off, a text wider than a width narrowed since the look at it is
    // cut at the row's end, not wrapped onto a row below the cursor's.
    out += "\033[?7l";
    out += text;
    out += "\033[?7h\r";
  }
  if (s_.write(out) != error::none) return;
  shown_ = true;
}

}  // namespace mdimage
