// The line that shows how far a pass has got: its text, and its bytes on a model terminal whose
// width changes between redraws, with typed lines echoed on it; 100 % while the clipboard takes
// the text; and what a signal would write while it shows.
#include "progress.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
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

// A terminal as far as the line uses one: rows of text, a cursor, CR, "\033[K" (clear to the
// row's end), "\033[A" (up a row) and printable ASCII. It notes a write that reaches the last
// column, where a real terminal may wrap.
struct terminal {
  std::vector<std::string> rows{""};
  std::size_t row = 0, col = 0;
  int width = 80;
  bool reachedLast = false;

  void put(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      std::string& r = rows[row];
      if (bytes.substr(i, 3) == "\033[K") {
        r.resize(std::min(r.size(), col));
        i += 2;
      } else if (bytes.substr(i, 3) == "\033[A") {
        row = row > 0 ? row - 1 : 0;
        i += 2;
      } else if (bytes[i] == '\r') {
        col = 0;
      } else if (bytes[i] == '\n') {
        col = 0;
        if (++row == rows.size()) rows.emplace_back();
      } else {
        reachedLast = reachedLast || col + 1 >= static_cast<std::size_t>(width);
        if (r.size() <= col) r.resize(col + 1, ' ');
        r[col++] = bytes[i];
      }
    }
  }
  // A narrower window keeps what fits of each row (as xterm does; tmux's reflow adds a row).
  void resize(int columns) {
    width = columns;
    for (std::string& r : rows) r.resize(std::min(r.size(), static_cast<std::size_t>(columns)));
    col = std::min(col, static_cast<std::size_t>(columns));
  }
  std::string line() const {  // the cursor's row, less trailing blanks
    std::string r = rows[row];
    return r.erase(r.find_last_not_of(' ') + 1);
  }
};

// A line on the model terminal, with a clock the test moves and everything written recorded.
struct rig {
  terminal term;
  std::vector<std::string> writes;
  std::string ending;
  std::size_t typed = 0;
  lineScreen::clock::time_point now{};

  lineScreen screen() {
    lineScreen s;
    s.columns = [this] { return term.width; };
    s.write = [this](std::string_view bytes) {
      writes.emplace_back(bytes);
      term.put(bytes);
      return error::none;
    };
    s.ending = [this](std::string_view text) { ending = text; };
    s.typed = [this] { return typed; };
    s.now = [this] { return now; };
    return s;
  }
};

using std::chrono::milliseconds;

// 80 -> 12 -> 80 and 80 -> 5 columns: every write fits the width in force, the cursor ends
// after the text, the row holds only the text, and the erase leaves an empty row with the cursor
// at its start.
TEST(Progress, EachRedrawFitsTheWidthInForce) {
  const std::vector<std::vector<std::pair<int, const char*>>> runs = {
      {{80, "37% 370/1000 MB"}, {12, "38%"}, {80, "39% 390/1000 MB"}},
      {{80, "37% 370/1000 MB"}, {5, "38%"}, {5, "39%"}},
      {{80, "37% 370/1000 MB"}, {3, ""}, {80, "39% 390/1000 MB"}},
      {{16, "37% 370/1000 MB"}, {15, "38%"}, {16, "39% 390/1000 MB"}},
  };
  for (const auto& steps : runs) {
    rig r;
    progressLine line(r.screen());
    std::uint64_t done = 370000000;
    for (const auto& [width, text] : steps) {
      r.now += milliseconds(1000);
      r.term.resize(width);
      r.term.reachedLast = false;
      line.show(done, 1000000000);
      done += 10000000;
      EXPECT_FALSE(r.term.reachedLast) << width << ": " << r.writes.back();
      EXPECT_EQ(r.term.line(), text) << width;
      EXPECT_EQ(r.term.col, std::string_view(text).size()) << "cursor after the text";
    }
    r.term.reachedLast = false;
    line.erase();
    EXPECT_FALSE(r.term.reachedLast) << r.writes.back();
    EXPECT_EQ(r.term.line(), "");
    EXPECT_EQ(r.term.col, 0u);
    EXPECT_EQ(r.term.rows.size(), 1u);
  }
}

// Drawn after a second, then at most ten times a second; a signal would erase it while it
// shows; nothing at all where the output is no terminal.
TEST(Progress, WhenItDrawsAndWhatItLeaves) {
  rig r;
  {
    progressLine line(r.screen());
    line.show(1, 10);
    r.now += milliseconds(999);
    line.show(2, 10);
    EXPECT_TRUE(r.writes.empty()) << "nothing in the first second";
    r.now += milliseconds(1);
    line.show(3, 10);
    r.now += milliseconds(99);
    line.show(4, 10);
    EXPECT_EQ(r.writes, std::vector<std::string>{"\r30% 0.0/0.0 MB\033[K"});
    EXPECT_EQ(r.ending, "\r\033[K");
  }
  EXPECT_EQ(r.writes.back(), "\r\033[K") << "erased as it goes";
  EXPECT_EQ(r.ending, "");

  rig pipe;
  pipe.term.width = 0;
  {
    progressLine line(pipe.screen());
    pipe.now += milliseconds(5000);
    line.show(1, 2);
    line.given(2);
  }
  EXPECT_TRUE(pipe.writes.empty());
}

// A line typed while the line shows is echoed after its text, and its Enter takes the cursor a
// row down: that row is taken back, so that no row holds the line with typed text glued to it.
// An echo that may have wrapped is left alone: going up more rows could erase the path above.
TEST(Progress, TypedLinesAreNotGluedToIt) {
  for (const std::string& typed : {std::string("/tmp/next.png"), std::string(70, 'x')}) {
    rig r;
    r.term.put("/tmp/path.png\n");
    progressLine line(r.screen());
    r.now += milliseconds(1000);
    line.show(370000000, 1000000000);
    r.term.put(typed + "\n");  // the terminal's echo
    r.typed = typed.size() + 1;
    r.now += milliseconds(100);
    line.show(380000000, 1000000000);
    EXPECT_EQ(r.term.rows[0], "/tmp/path.png");
    if (typed.size() < 40) {
      EXPECT_EQ(r.term.row, 1u);
      EXPECT_EQ(r.term.line(), "38% 380/1000 MB") << "drawn on its own row again";
    }
    line.erase();
    EXPECT_EQ(r.term.rows[0], "/tmp/path.png");
    if (typed.size() < 40) {
      for (std::size_t i = 1; i < r.term.rows.size(); ++i) EXPECT_EQ(r.term.rows[i], "");
    }
  }
}

// The whole text given: 100 % at once past the first second, whatever the redraw limit; given
// sooner, 100 % once the first second comes while the clipboard still takes it, and nothing when
// the pass ends before that.
TEST(Progress, HundredWhileTheClipboardTakesIt) {
  rig r;
  {
    progressLine line(r.screen());
    r.now += milliseconds(1000);
    line.show(50, 100);
    r.now += milliseconds(10);
    line.show(100, 100);
    line.given(100);
    EXPECT_EQ(r.writes.back(), "\r100% 0.0/0.0 MB\033[K");
  }

  rig soon;
  std::promise<void> drawn;
  lineScreen s = soon.screen();
  // Told once the line is drawn, the last thing the drawing thread does; the erase a signal
  // writes is set by the main thread alone, before the waiter starts (ThreadSanitizer sees the
  // signals' state touched from one thread only).
  const auto mainThread = std::this_thread::get_id();
  bool endingElsewhere = false;
  s.ending = [&](std::string_view text) {
    endingElsewhere = endingElsewhere || std::this_thread::get_id() != mainThread;
    soon.ending = text;
  };
  s.write = [&](std::string_view bytes) {
    soon.writes.emplace_back(bytes);
    if (soon.writes.size() == 1) drawn.set_value();
    return error::none;
  };
  {
    progressLine line(s);
    soon.now += milliseconds(980);  // the waiter then waits 20 ms of real time
    line.given(300000000);
    // A bound that only catches a waiter that never draws.
    ASSERT_EQ(drawn.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(soon.writes.front(), "\r100% 300/300 MB\033[K");
    EXPECT_EQ(soon.ending, "\r\033[K");
  }
  EXPECT_FALSE(endingElsewhere) << "the drawing thread set the signals' erase";
  EXPECT_EQ(soon.writes.back(), "\r\033[K");

  rig quick;
  {
    progressLine line(quick.screen());
    line.given(100);  // a second of real time to go: ended well before
  }
  EXPECT_TRUE(quick.writes.empty());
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
  EXPECT_EQ(r.writes[last], "\r100% 2.3/2.3 MB\033[K");
  EXPECT_EQ(clipboardThen[last], "before");
  EXPECT_NE(sys.clipboard, "before");
}

}  // namespace
}  // namespace mdimage
