#include "progress.h"

#include <cstdio>
#include <system_error>
#include <utility>

namespace mdimage {

namespace {

constexpr auto firstAfter = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(100);

// To the row's start, then clear it and every row below. The cursor stays at the start of the
// line's row while it shows: a terminal narrowed since the last write (tmux, VTE, the Windows
// console) rewraps the line onto more rows below that start, and one that does not rewrap
// (xterm) keeps the row; either way no row of it is above the cursor, and this clears them all.
constexpr std::string_view wipe = "\r\033[J";
// What a signal or Ctrl+C writes: the wipe, and the terminal's wrap turned back on, should the
// signal come between the two halves of a redraw.
constexpr std::string_view ended = "\r\033[J\033[?7h";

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
  if (s_.columns() <= 0) {
    over_ = true;
    return;
  }
  // Both from the pass's start, and only here and in erase: a key echoed before the line is
  // first drawn would be wiped by it; the ending is set before the clipboard is reached (the
  // platform may start listening for the ending signals here, ahead of the hold a pass puts on
  // them), and never from the thread that draws 100 %.
  s_.ending(ended);
  s_.quiet(true);
  held_ = true;
}

progressLine::~progressLine() {
  erase();
}

void progressLine::show(std::uint64_t done, std::uint64_t total) {
  if (over_) return;  // read without the lock: only this thread sets it
  const clock::time_point now = s_.now();
  if (now < next_) return;
  next_ = now + redrawEvery;
  std::lock_guard<std::mutex> hold(m_);
  draw(done, total);
}

void progressLine::given(std::uint64_t total) {
  if (over_) return;
  std::lock_guard<std::mutex> hold(m_);
  total_ = total;
  const auto wait = start_ + firstAfter - s_.now();
  if (wait <= clock::duration::zero()) draw(total, total);
  try {
    waiter_ = std::thread([this, wait] { keepHundred(wait); });
  } catch (const std::system_error&) {
    // No thread: 100 % just does not show for a wait that outlasts the first second, nor
    // follow the width while the clipboard takes the text.
  }
}

void progressLine::keepHundred(clock::duration wait) {
  std::unique_lock<std::mutex> held(m_);
  if (wait > clock::duration::zero()) {
    if (wake_.wait_for(held, wait, [this] { return over_; })) return;
    draw(total_, total_);
  }
  // The clipboard may take long (most of a big pass on Windows): the window may be resized
  // meanwhile.
  while (!wake_.wait_for(held, redrawEvery, [this] { return over_; })) {
    if (s_.columns() != width_) draw(total_, total_);
  }
}

void progressLine::erase() {
  {
    std::lock_guard<std::mutex> hold(m_);
    over_ = true;
  }
  wake_.notify_all();
  if (waiter_.joinable()) waiter_.join();
  std::lock_guard<std::mutex> hold(m_);
  clear();
  if (!std::exchange(held_, false)) return;
  s_.ending("");
  // Once the line is gone: what was typed meanwhile shows after the prompt that answers it.
  s_.quiet(false);
}

void progressLine::draw(std::uint64_t done, std::uint64_t total) {
  const int columns = s_.columns();
  const std::string text = progressText(done, total, columns);
  if (text.empty() && !shown_) return;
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
  width_ = columns;
}

void progressLine::clear() {
  if (!shown_) return;
  (void)s_.write(wipe);
  shown_ = false;
}

}  // namespace mdimage
