// How far a long pass has got, drawn in place below the typed line while it runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mdimage {

// Returns the text that shows done bytes of total: "37% 370/1000 MB" (tenths of a MB below
// 100 MB), or only "37%" where that does not fit in columns - 1, or nothing where neither does.
std::string progressText(std::uint64_t done, std::uint64_t total, int columns);

// The line of one pass on a terminal or console: first drawn once the pass has run for about a
// second, redrawn at most ten times a second, and erased when the pass ends, so that the screen
// is then as if it had never been. Where standard output is no terminal it writes nothing.
class progressLine {
 public:
  using clock = std::chrono::steady_clock;

  progressLine();
  ~progressLine();
  progressLine(const progressLine&) = delete;
  progressLine& operator=(const progressLine&) = delete;

  // Shows done bytes of total, if it is time to.
  void show(std::uint64_t done, std::uint64_t total);

  // Erases the line, if one was drawn.
  void erase();

 private:
  int columns_;
  clock::time_point next_;  // when it may next be drawn
  std::size_t drawn_ = 0;   // columns the line now on the screen takes
};

}  // namespace mdimage
