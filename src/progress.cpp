#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/platform.h"

namespace mdimage {

namespace {

constexpr auto firstAfter = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(100);

}  // namespace

std::string progressText(std::uint64_t done, std::uint64_t total, int columns) {
  if (done > total) done = total;
  const auto percent = total == 0 ? 100u : static_cast<unsigned>(done * 100.0 / total);
  char full[64];
  char brief[8];
  // MB of 10^6 bytes, with tenths while the total is under 100 MB.
  if (total < 100000000) {
    std::snprintf(full, sizeof full, "%u%% %.1f/%.1f MB", percent,
                  static_cast<double>(done / 100000) / 10,
                  static_cast<double>(total / 100000) / 10);
  } else {
    std::snprintf(full, sizeof full, "%u%% %llu/%llu MB", percent,
                  static_cast<unsigned long long>(done / 1000000),
                  static_cast<unsigned long long>(total / 1000000));
  }
  std::snprintf(brief, sizeof brief, "%u%%", percent);
  // The last column is left free: a terminal may wrap once it is written.
  const auto room = static_cast<std::size_t>(columns > 1 ? columns - 1 : 0);
  const std::string_view fits[] = {full, brief, ""};
  for (std::string_view text : fits) {
    if (text.size() <= room) return std::string(text);
  }
  return {};
}

progressLine::progressLine() : columns_(outputColumns()), next_(clock::now() + firstAfter) {}

progressLine::~progressLine() {
  erase();
}

void progressLine::show(std::uint64_t done, std::uint64_t total) {
  if (columns_ <= 0) return;
  const clock::time_point now = clock::now();
  if (now < next_) return;
  next_ = now + redrawEvery;
  std::string text(1, '\r');
  text += progressText(done, total, columns_);
  const std::size_t width = text.size() - 1;
  // Blanks over what is left of a longer line before.
  if (width < drawn_) text.append(drawn_ - width, ' ');
  text += '\r';
  if (writeStatus(text) == error::none) drawn_ = std::max(width, drawn_);
}

void progressLine::erase() {
  if (drawn_ == 0) return;
  std::string blank(drawn_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  (void)writeStatus(blank);
  drawn_ = 0;
}

}  // namespace mdimage
