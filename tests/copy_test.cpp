// A pass from opened files to the clipboard stream, with the in-memory platform in the Linux and
// the Windows form (line ends): the exact text around the piece size, the length promised at
// the start, and files that change or fail part way through.
#include "copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mdimage.h"
#include "platform/memory.h"
#include "snippet_of.h"
#include "texts.h"

namespace mdimage {
namespace {

std::string bytesOf(std::size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return bytes;
}

class Copy : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    sys = memory::system{};
    sys.lineEnd = GetParam();
    sys.clipboard = "before";
    sys.files["/p/small"] = bytesOf(1000, 1);
    sys.files["/p/big"] = bytesOf(2 * pieceSize + 5, 2);
  }
  void TearDown() override { EXPECT_EQ(sys.openNow, 0) << "every file is closed after a pass"; }

  memory::system& sys = memory::state();
};

// Sizes on both sides of one and two pieces, read whole or in short reads: the text is
// markdownImage's byte for byte.
TEST_P(Copy, ExactTextAroundThePieceSize) {
  const std::size_t p = pieceSize;
  for (std::size_t readMost : {std::size_t{1} << 20, std::size_t{100000}}) {
    for (std::size_t n : {p - 1, p, p + 1, p + 2, p + 3, p + 4, 2 * p - 1, 2 * p, 2 * p + 1}) {
      SetUp();
      sys.readMost = readMost;
      sys.files["/p/f"] = bytesOf(n, static_cast<unsigned>(n));
      EXPECT_EQ(pass("/p/f", false), texts::copied) << n;
      ASSERT_TRUE(sys.clipboard == snippetOf(sys.files["/p/f"])) << n << " by " << readMost;
      EXPECT_EQ(sys.promised, sys.clipboard.size()) << n;
    }
  }
  // Drops: each file's snippet, an empty line between them; small files at the seams too.
  const std::string end = sys.lineEnd;
  const std::vector<std::vector<std::string>> drops = {
      {"/p/big", "/p/small"}, {"/p/0", "/p/1", "/p/2", "/p/3"}, {"/p/small", "/p/big", "/p/0"}};
  for (const auto& names : drops) {
    SetUp();
    for (unsigned n = 0; n < 4; ++n) sys.files["/p/" + std::to_string(n)] = bytesOf(n, n);
    std::string line;
    std::string want;
    for (const std::string& name : names) {
      line += name + " ";
      want += (want.empty() ? "" : end + end) + snippetOf(sys.files[name]);
    }
    EXPECT_EQ(pass(line, false), texts::copied) << line;
    EXPECT_TRUE(sys.clipboard == want) << line;
    EXPECT_EQ(sys.promised, want.size()) << line;
  }
}

// A text longer than memory can hold is refused as its stream starts: a file that can't be
// converted, the clipboard as it was, and nothing past the first piece read.
TEST_P(Copy, TextTooLongToHoldIsRefused) {
  sys.memoryLimit = 1000;
  sys.events["/p/big"] = {pieceSize + 1, [] { FAIL() << "read past the first piece"; }};
  EXPECT_EQ(pass("/p/big", false), texts::openFailed);
  EXPECT_EQ(sys.clipboard, "before");
  EXPECT_EQ(sys.aborted, 0);
  sys.events.clear();
  sys.memoryLimit = snippetOf(sys.files["/p/small"]).size();
  EXPECT_EQ(pass("/p/small", false), texts::copied);
}

// A file that changes while the pass reads it, at a chosen point: before the helper starts (in
// the first piece), or after it has been fed part of the text. Either way the notice is the
// read failure, and the clipboard keeps what it held.
TEST_P(Copy, FileChangedDuringThePassLeavesTheClipboard) {
  const std::vector<std::pair<const char*, void (*)(memory::system&)>> changes = {
      {"rewritten in place", [](memory::system& s) { ++s.stamps["/p/big"]; }},
      {"grown", [](memory::system& s) { s.files["/p/big"] += "more"; }},
      {"cut", [](memory::system& s) { s.files["/p/big"].resize(pieceSize + 1); }},
      {"cut to nothing", [](memory::system& s) { s.files["/p/big"].clear(); }},
      {"removed: a read error", [](memory::system& s) { s.files.erase("/p/big"); }},
  };
  for (const auto& [name, change] : changes) {
    for (std::size_t after : {std::size_t{0}, pieceSize / 2, pieceSize + 7, 2 * pieceSize}) {
      SetUp();
      sys.events["/p/big"] = {after, [&, change = change] { change(sys); }};
      EXPECT_EQ(pass("/p/big", false), texts::openFailed) << name << " after " << after;
      EXPECT_EQ(sys.clipboard, "before") << name << " after " << after;
      EXPECT_TRUE(sys.events.empty()) << name << " after " << after;
    }
  }
}

// The second file of a drop fails once the first has been streamed: the helper was started
// and fed, and is ended before its input ends.
TEST_P(Copy, SecondFileFailingAfterTheFirstStreamedLeavesTheClipboard) {
  sys.events["/p/small"] = {10, [&] { ++sys.stamps["/p/small"]; }};
  EXPECT_EQ(pass("/p/big /p/small ", false), texts::openFailed);
  EXPECT_EQ(sys.clipboard, "before");
  EXPECT_EQ(sys.aborted, 1);
  EXPECT_EQ(sys.clipboardWrites, 1);
}

// A small file is read whole before any helper starts: its failure starts none.
TEST_P(Copy, SmallFileFailingStartsNoHelper) {
  sys.events["/p/small"] = {500, [&] { sys.files.erase("/p/small"); }};
  EXPECT_EQ(pass("/p/small", false), texts::openFailed);
  EXPECT_EQ(sys.clipboardWrites, 0);
}

// The helper dies part way, or there is none: the clipboard did not take the text, unless a
// file could not be read, which is told first, as it would be with a clipboard.
TEST_P(Copy, HelperGoneOrDyingAndFilesThatFail) {
  struct {
    bool clipboardWorks;
    long helperTakes;
    bool fileFails;
    std::string_view notice;
  } cases[] = {
      {true, 100, false, texts::copyFailed},
      {true, 100, true, texts::openFailed},
      {true, static_cast<long>(pieceSize), false, texts::copyFailed},
      {false, -1, false, texts::copyFailed},
      {false, -1, true, texts::openFailed},
  };
  for (const auto& c : cases) {
    SetUp();
    sys.clipboardWorks = c.clipboardWorks;
    sys.helperTakes = c.helperTakes;
    if (c.fileFails) sys.events["/p/small"] = {999, [&] { sys.files["/p/small"] += "x"; }};
    EXPECT_EQ(pass("/p/big /p/small ", false), c.notice) << c.clipboardWorks << c.helperTakes;
    EXPECT_EQ(sys.clipboard, "before");
    EXPECT_TRUE(sys.events.empty()) << "the files were read through";
  }
}

INSTANTIATE_TEST_SUITE_P(Pass, Copy, ::testing::Values("\n", "\r\n"), [](const auto& param) {
  return std::string_view(param.param) == "\n" ? "Linux" : "Windows";
});

}  // namespace
}  // namespace mdimage
