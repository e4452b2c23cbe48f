// The line that shows how far a pass has got: its text, and its bytes on a model terminal whose
// width changes between redraws, rewrapping or cutting its rows; 100 % before the clipboard takes
// the text; and what a signal would write while it shows.
#include "progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "copy.h"
#include "platform/memory.h"

namespace mdimage {
namespace {

TEST(Progress, TextFitsTheTerminal) {
  const struct {
    std::uint64_t done, total;
    int columns;
    const char* text;
  } cases[] = {
      {0, 1000000000, 80, "0% 0/1000 MB"},
      {370000000, 1000000000, 80, "37% 370/1000 MB"},
      {999999999, 1000000000, 80, "99% 999/1000 MB"},  // not 100% before the end
      {1000000000, 1000000000, 80, "100% 1000/1000 MB"},
      {1000000001, 1000000000, 80, "100% 1000/1000 MB"},  // a file that grew: never over
      {3100000, 30000000, 80, "10% 3.1/30.0 MB"},         // tenths under 100 MB
      {99999999, 99999999, 80, "100% 99.9/99.9 MB"},
      {100000000, 100000000, 80, "100% 100/100 MB"},
      {0, 0, 80, "100% 0.0/0.0 MB"},
      {6000000000000, 9000000000000, 80, "66% 6000000/9000000 MB"},  // no overflow
      {370000000, 1000000000, 16, "37% 370/1000 MB"},  // 15 columns and the free last one
      {370000000, 1000000000, 15, "37%"},
      {370000000, 1000000000, 4, "37%"},
      {370000000, 1000000000, 3, ""},
      {370000000, 1000000000, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progressText(c.done, c.total, c.columns), c.text)
        << c.done << " of " << c.total << " in " << c.columns;
  }
}

// A terminal as far as the line uses one: rows of printable ASCII, a cursor, CR, LF, "\033[J"
// (clear from the cursor down), "\033[<n>M" (delete n rows from the cursor's) and "\033[?7l" /
// "\033[?7h" (wrap off / on). Narrowed, it either rewraps its rows as tmux and VTE do, the cursor
// kept at its place in the text, or cuts them as xterm does. Row 0 is the screen's top: there,
// as in tmux, a clear from the cursor down at the row's start moves every row into the history.
struct terminal {
  struct row {
    std::string text;
    bool wraps = false;  // goes on in the row below
  };
  std::vector<row> rows{row{}};
  std::vector<row> history;
  std::size_t at = 0, col = 0;  // col == width: at the row's end, the next character wraps
  int width = 80;
  bool wrap = true, rewraps = true;

  void put(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::string_view rest = bytes.substr(i);
      if (rest.starts_with("\033[J")) {
        if (at == 0 && col == 0) {
          for (const row& r : rows) {
            if (!r.text.empty()) history.push_back(r);
          }
        }
        rows[at].text.resize(std::min(rows[at].text.size(), col));
        rows[at].wraps = false;
        rows.resize(at + 1);
        i += 2;
      } else if (const std::size_t end = rest.find_first_not_of("0123456789", 2);
                 rest.starts_with("\033[") && end > 2 && end != rest.npos && rest[end] == 'M') {
        const std::size_t n = std::stoul(std::string(rest.substr(2, end - 2)));
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at),
                   rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), at + n)));
        rows.resize(std::max(rows.size(), at + 1));
        col = 0;
        i += end;
      } else if (rest.starts_with("\033[?7l") || rest.starts_with("\033[?7h")) {
        wrap = rest[4] == 'h';
        i += 4;
      } else if (bytes[i] == '\r') {
        col = 0;
      } else if (bytes[i] == '\n') {
        col = 0;
        down();
      } else {
        putChar(bytes[i]);
      }
    }
  }
  void down() {
    if (++at == rows.size()) rows.emplace_back();
  }
  void putChar(char c) {
    const auto w = static_cast<std::size_t>(width);
    if (col >= w && wrap) {
      rows[at].wraps = true;
      down();
      col = 0;
    }
    col = std::min(col, w - 1);
    std::string& r = rows[at].text;
    if (r.size() <= col) r.resize(col + 1, ' ');
    r[col++] = c;
  }
  void resize(int columns) {
    const auto old = static_cast<std::size_t>(width), w = static_cast<std::size_t>(columns);
    width = columns;
    if (!rewraps) {
      for (row& r : rows) r.text.resize(std::min(r.text.size(), w));
      col = std::min(col, w - 1);
      return;
    }
    std::vector<row> out;
    std::size_t newAt = 0, newCol = 0;
    for (std::size_t i = 0; i < rows.size();) {  // one logical line: rows joined by wraps
      std::string line;
      std::size_t cursor = std::string::npos;
      for (bool more = true; more; ++i) {
        std::string text = rows[i].text;
        if (rows[i].wraps) text.resize(old, ' ');
        if (i == at) cursor = line.size() + col;
        line += text;
        more = rows[i].wraps && i + 1 < rows.size();
      }
      const std::size_t first = out.size();
      for (std::size_t from = 0; from == 0 || from < line.size(); from += w) {
        out.push_back({line.substr(from, w), from + w < line.size()});
      }
      if (cursor != std::string::npos) {
        newAt = first + cursor / w;
        newCol = cursor % w;
        while (newAt >= out.size()) out.emplace_back();
      }
    }
    rows = out;
    at = newAt;
    col = newCol;
  }
  std::vector<std::string> shown() const {  // every row, less trailing blanks
    std::vector<std::string> out;
    for (const row& r : rows) out.push_back(r.text.substr(0, r.text.find_last_not_of(' ') + 1));
    return out;
  }
};

// A line on the model terminal, with a clock the test moves and everything it does recorded.
struct rig {
  terminal term;
  int columns = -1;  // the width the line is told; -1: the terminal's own
  std::vector<std::string> writes;
  std::vector<std::string> events;  // writes, endings set and the hold on typed keys, in order
  std::string ending;
  lineScreen::clock::time_point now{};

  lineScreen screen() {
    lineScreen s;
    s.columns = [this] { return columns < 0 ? term.width : columns; };
    s.write = [this](std::string_view bytes) {
      writes.emplace_back(bytes);
      events.push_back("write");
      term.put(bytes);
      return error::none;
    };
    s.ending = [this](std::string_view text) {
      ending = text;
      events.push_back(text.empty() ? "no ending" : "ending");
    };
    s.quiet = [this](bool on) { events.push_back(on ? "quiet" : "typing shown"); };
    s.now = [this] { return now; };
    return s;
  }
};

using std::chrono::milliseconds;

// Narrowed to 11 and 1 columns and widened back, on a terminal that rewraps and on one that
// cuts, and narrowed too between a redraw's look at the width and its write, below the typed path
// and on the screen's top row (the path gone up out of it): the line is always on one row, the
// cursor at its start, nothing of an earlier copy anywhere, in the history neither, and once
// erased and widened, the screen holds the typed path alone.
TEST(Progress, NoRowLeftAfterAnyResize) {
  const std::string path = "/tmp/a/path/to/a/picture.png";
  const struct {
    int width;
    int told;  // what the line is told: -1 the width itself, else a width gone since
  } steps[] = {{80, -1}, {11, -1}, {1, -1},  {11, -1}, {80, -1}, {11, 80}, {80, 11},
               {1, 80},  {11, 1},  {80, -1}, {12, -1}, {80, 12}, {3, 80},  {80, -1}};
  for (const auto& [rewraps, top] : {std::pair{true, false}, {false, false}, {true, true}}) {
    rig r;
    r.term.rewraps = rewraps;
    if (!top) r.term.put(path + "\n");
    {
      progressLine line(r.screen());
      std::uint64_t done = 370000000;
      for (const auto& [width, told] : steps) {
        r.now += milliseconds(1000);
        r.term.resize(width);
        r.columns = told;
        line.show(done += 1000000, 1000000000);
        const std::vector<std::string> rows = r.term.shown();
        const std::string text = progressText(done, 1000000000, told < 0 ? width : told);
        // Wrap off, the last column takes every character past it.
        const auto w = static_cast<std::size_t>(width);
        std::string cut = text.size() <= w ? text : text.substr(0, w - 1) + text.back();
        cut.erase(cut.find_last_not_of(' ') + 1);
        const std::string at = std::to_string(width) + " told " + std::to_string(told);
        EXPECT_EQ(r.term.at + 1, rows.size()) << at << ": no row below the line's";
        EXPECT_EQ(rows.back(), cut) << at;
        EXPECT_EQ(r.term.col, 0u) << at << ": the cursor at the row's start";
        EXPECT_TRUE(r.term.wrap) << at;
        EXPECT_TRUE(r.term.history.empty()) << at << ": no row moved into the history";
      }
      r.term.resize(1);
    }
    r.term.resize(80);
    const auto rows = r.term.shown();
    EXPECT_TRUE(r.term.history.empty());
    if (top) {
      EXPECT_EQ(rows, std::vector<std::string>{""});
    } else if (rewraps) {
      EXPECT_EQ(rows, (std::vector<std::string>{path, ""}));
    } else {  // its cut keeps only what fit the narrowest width
      EXPECT_EQ(rows, (std::vector<std::string>{"/", ""}));
    }
  }
}

// Drawn after a second, then at most ten times a second; typed keys kept off the screen and a
// signal's erase set only once it is first drawn (the erase before the keys), until the line is
// gone (the keys let on before the erase goes); nothing at all for a pass that ends sooner, or
// where the output is no terminal.
TEST(Progress, WhenItDrawsAndWhatItLeaves) {
  rig r;
  {
    progressLine line(r.screen());
    line.show(1, 10);
    r.now += milliseconds(999);
    line.show(2, 10);
    EXPECT_TRUE(r.events.empty()) << "nothing in the first second";
    r.now += milliseconds(1);
    line.show(3, 10);
    EXPECT_EQ(r.ending, "\r\033[32M\033[?7h");
    r.now += milliseconds(99);
    line.show(4, 10);
    EXPECT_EQ(r.writes, std::vector<std::string>{"\r\033[32M\033[?7l30% 0.0/0.0 MB\033[?7h\r"});
  }
  EXPECT_EQ(r.writes.back(), "\r\033[32M") << "erased as it goes";
  EXPECT_EQ(r.events, (std::vector<std::string>{"ending", "quiet", "write", "write", "typing shown",
                                                "no ending"}));

  rig quick;  // ended before it showed: the echo left on all along
  {
    progressLine line(quick.screen());
    quick.now += milliseconds(999);
    line.show(1, 2, true);
  }
  EXPECT_EQ(quick.events, std::vector<std::string>{"typing shown"});

  rig pipe;
  pipe.term.width = 0;
  {
    progressLine line(pipe.screen());
    pipe.now += milliseconds(5000);
    line.show(1, 2);
    line.show(2, 2, true);
  }
  EXPECT_TRUE(pipe.events.empty());
}

// At once past the first second, whatever the redraw limit (the whole text taken: 100 %), and
// at the width then in force.
TEST(Progress, AtOnceAndOnlyWhenItChanges) {
  rig r;
  {
    progressLine line(r.screen());
    r.now += milliseconds(1000);
    line.show(50, 100);
    r.now += milliseconds(10);
    line.show(100, 100);
    EXPECT_EQ(r.writes.size(), 1u) << "within the redraw limit";
    line.show(100, 100, true);
    EXPECT_EQ(r.writes.back(), "\r\033[32M\033[?7l100% 0.0/0.0 MB\033[?7h\r");
    r.term.resize(6);
    r.now += milliseconds(100);
    line.show(100, 100);
    EXPECT_EQ(r.writes.back(), "\r\033[32M\033[?7l100%\033[?7h\r");
  }
  EXPECT_EQ(r.writes.back(), "\r\033[32M");
}

// Through a pass: 100 % shows before the clipboard has the text, so while it takes it.
TEST(Progress, PassShowsHundredBeforeTheClipboardTakesTheText) {
  auto& sys = memory::state();
  sys = memory::system{};
  sys.clipboard = "before";
  sys.files["/p/big"] = std::string(3 * pieceSize, 'x');
  rig r;
  lineScreen s = r.screen();
  std::vector<std::string> clipboardThen;
  s.write = [&](std::string_view bytes) {
    r.writes.emplace_back(bytes);
    clipboardThen.push_back(sys.clipboard);
    return error::none;
  };
  r.now += milliseconds(5000);  // a pass that has run long enough to show
  {
    progressLine line(s);
    opened got = openAll(std::vector<std::string>{"/p/big"});
    ASSERT_EQ(got.err, error::none);
    r.now += milliseconds(1000);
    EXPECT_EQ(copyFiles(got.files, &line), outcome::copied);
  }
  ASSERT_GE(r.writes.size(), 2u);
  const std::size_t last = r.writes.size() - 2;
  EXPECT_EQ(r.writes[last], "\r\033[32M\033[?7l100% 2.3/2.3 MB\033[?7h\r");
  EXPECT_EQ(clipboardThen[last], "before");
  EXPECT_NE(sys.clipboard, "before");
}

}  // namespace
}  // namespace mdimage
