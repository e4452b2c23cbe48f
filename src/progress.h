// How far a long pass has got, drawn in place below the typed line while it runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace mdimage {

// Returns the text that shows done bytes of total: "37% 370/1000 MB" (tenths of a MB below
// 100 MB), or only "37%" where that does not fit in columns - 1, or nothing where neither does.
std::string progressText(std::uint64_t done, std::uint64_t total, int columns);

// What the line draws on: the platform's own screen unless a test gives another.
struct lineScreen {
  using clock = std::chrono::steady_clock;

  std::function<int()> columns;                  // the width in force; 0: no screen
  std::function<error(std::string_view)> write;  // bytes out, as they stand
  std::function<void(std::string_view)> ending;  // what a signal or Ctrl+C writes on its way
  std::function<void(bool)> quiet;  // typed keys kept off the screen (true), or let on again
  std::function<clock::time_point()> now;

  // Returns the standard output's screen, as the system shows it.
  static lineScreen system();
};

// The line of one pass on a terminal or console: first drawn once the pass has run for about a
// second, redrawn at most ten times a second at the width then in force, with the cursor at the
// row's start, and erased when the pass ends, so that the screen is then as if it had never
// been. From its first drawing on, what is typed stays off the screen until it is erased (the
// tool shows it after the prompt that answers it), so it never mixes with the line. Where
// standard output is no terminal it writes nothing.
class progressLine {
 public:
  using clock = lineScreen::clock;

  progressLine() : progressLine(lineScreen::system()) {}
  explicit progressLine(lineScreen screen);
  ~progressLine();
  progressLine(const progressLine&) = delete;
  progressLine& operator=(const progressLine&) = delete;

  // Shows done bytes of total, if it is time to: at once (atOnce) or within the redraw limit,
  // once the pass has run its first second.
  void show(std::uint64_t done, std::uint64_t total, bool atOnce = false);

  // Erases the line, if one was drawn.
  void erase();

 private:
  void draw(std::uint64_t done, std::uint64_t total);

  lineScreen s_;
  clock::time_point start_;
  clock::time_point next_;  // when it may next be drawn
  bool over_ = false;       // nothing more is drawn: no terminal, or erased
  bool shown_ = false;      // a line is on the screen
  bool held_ = false;       // the ending is set, typed keys are kept off the screen
};

}  // namespace mdimage
