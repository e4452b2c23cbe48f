#include "progress.h"

#include <cstdio>
#include <system_error>
#include <utility>

namespace mdimage {

namespace {

constexpr auto firstAfter = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(100);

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
  return {outputColumns, writeStatus, setEndingText, typedAhead, clock::now};
}

progressLine::progressLine(lineScreen screen)
    : s_(std::move(screen)), start_(s_.now()), next_(start_ + firstAfter) {
  // Output that is no terminal now will not become one during the pass.
  if (s_.columns() <= 0) {
    over_ = true;
    return;
  }
  // Set before the clipboard is reached: the platform may start listening for the ending
  // signals here, ahead of the hold a pass puts on them.
  s_.ending("");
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
  if (wait <= clock::duration::zero()) {
    draw(total, total);
    return;
  }
  try {
    waiter_ = std::thread([this, wait] {
      std::unique_lock<std::mutex> held(m_);
      if (!wake_.wait_for(held, wait, [this] { return over_; })) draw(total_, total_);
    });
  } catch (const std::system_error&) {
    // No thread: the line just does not show for a wait that outlasts the first second.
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
}

// A line typed while the line shows is echoed after its text, and its line end takes the cursor
// to the row below: that row is taken back, typed text and all, so that none of it stays glued
// to the line (the tool reads the typed line once this pass is over). Only where the echo surely
// fit on the row, at most a byte a column: more rows up could reach the typed path above.
std::string progressLine::upIfTyped(int columns) {
  const std::size_t now = s_.typed();
  const std::size_t before = std::exchange(typed_, now);
  if (!shown_ || now <= before) return {};
  if (drawn_ + (now - before - 1) > roomIn(columns)) return {};
  return "\r\033[K\033[A";
}

void progressLine::draw(std::uint64_t done, std::uint64_t total) {
  const int columns = s_.columns();
  const std::string text = progressText(done, total, columns);
  if (text.empty() && !shown_) return;
  std::string out = upIfTyped(columns);
  out += '\r';
  out += text;
  out += "\033[K";  // whatever was left after the text: a longer line before, typed text
  if (s_.write(out) != error::none) return;
  if (!shown_) s_.ending("\r\033[K");
  shown_ = true;
  drawn_ = text.size();
}

void progressLine::clear() {
  if (!shown_) return;
  const int columns = s_.columns();
  std::string out = upIfTyped(columns);
  out += "\r\033[K";
  (void)s_.write(out);
  s_.ending("");
  shown_ = false;
  drawn_ = 0;
}

}  // namespace mdimage
