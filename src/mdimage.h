// The console front end: line input and the prompt loop.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace mdimage {

inline constexpr std::size_t lineLimit = 4096;

struct lineResult {
  std::string text;
  error err;  // none, or closed once standard input has ended for good (text is then empty)
  bool cut;   // a piece of a longer line: a full buffer with no line end, or what follows one;
              // or, from a terminal, a line of 4,095 bytes less its line end, all a Linux
              // terminal keeps of a longer one
};

// Cuts lines from a byte source through one 4096-byte buffer, keeping what it read past a line.
class lineReader {
 public:
  using source = std::function<inputResult(std::span<char>)>;
  // terminal: the lines come from a terminal, which may have cut a longer line to 4,095 bytes.
  explicit lineReader(source src, bool terminal = true)
      : src_(std::move(src)), terminal_(terminal) {}

  // Returns the next line without its line end; fails only with closed, after the last line.
  lineResult next();

 private:
  // Returns the size bytes at the start as a line (less a final "\r" if dropCr), marked cut
  // when it fills the buffer, or (from a terminal) is 4,095 bytes (a final "\r" not counted) up
  // to a "\n", or follows one that filled it; and skips skip more (the "\n").
  lineResult take(std::size_t size, std::size_t skip, bool dropCr);

  // Returns the full buffer as a piece of a longer line; one that ends in "\r" is whole when the
  // next byte, read alone, is its "\n" (what a terminal cut aside).
  lineResult takeFull();

  // Skips the "\n" at the start when the line before filled the buffer up to a "\r": the two
  // are that line's end, split by the buffer's edge.
  void skipSplitLineEnd();

  source src_;
  std::array<char, lineLimit> buf_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool terminal_;
  bool closed_ = false;
  bool cut_ = false;       // the last line given was a full buffer with no line end
  bool crAtEdge_ = false;  // it ended in a "\r", and what comes after has not been seen yet
};

// Returns the next line of standard input; fails only with closed, once input has ended for good.
lineResult gets();

// Returns the notice for one line: read the files it names, build their snippets, hand them
// over; the failure notice, with nothing opened, when it is a piece of a longer line (cut).
std::string_view pass(std::string_view line, bool cut);

// Runs the banner and the prompt loop over the given input; returns only when input or output
// has ended for good: 0 at the end of input, 1 when output fails.
int run(lineReader& input);

// Runs the tool over standard input.
int run();

}  // namespace mdimage
