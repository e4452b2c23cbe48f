#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mdimage.h"

namespace mdimage {
namespace {

constexpr const char* endKey = "<end>";  // stands for one read that ends with nothing

struct lineCase {
  const char* name;
  std::vector<std::string> reads;  // what each read of the source yields
  std::vector<std::string> lines;  // what successive calls return before input closes
};

// Returns the lines successive calls give; `cuts` gets which of them were marked cut.
// From a terminal unless told otherwise.
std::vector<std::string> linesOf(const std::vector<std::string>& reads, int& calls,
                                 std::vector<bool>* cuts = nullptr, bool terminal = true) {
  std::size_t next = 0;
  std::string pending;  // what a read did not have room for, as a pipe keeps it
  lineReader reader(
      [&](std::span<char> into) -> inputResult {
        ++calls;
        EXPECT_FALSE(into.empty());
        if (pending.empty()) {
          if (next == reads.size()) return {0, error::closed};
          if (reads[next++] == endKey) return {0, error::ended};
          pending = reads[next - 1];
        }
        std::size_t n = std::min(pending.size(), into.size());
        std::copy_n(pending.begin(), n, into.begin());
        pending.erase(0, n);
        return {n, error::none};
      },
      terminal);
  std::vector<std::string> lines;
  for (lineResult line = reader.next(); line.err != error::closed; line = reader.next()) {
    lines.push_back(line.text);
    if (cuts != nullptr) cuts->push_back(line.cut);
    if (lines.size() > 100) break;
  }
  EXPECT_EQ(reader.next().err, error::closed) << "closed input stays closed";
  return lines;
}

std::vector<std::string> bytewise(const std::string& s) {
  std::vector<std::string> reads;
  for (char c : s) reads.emplace_back(1, c);
  return reads;
}

TEST(Gets, CutsLinesAsTheToolNeeds) {
  const std::string x5000(5000, 'x');
  const std::string cr4096 = std::string(4095, 'y') + "\r";
  const lineCase cases[] = {
      {"lf and crlf", {"a\r\nb\n"}, {"a", "b"}},
      {"line ends in separate reads", {"a\r", "\nb", "\n"}, {"a", "b"}},
      {"lone cr kept", {"a\rb\n", "\r\r\n"}, {"a\rb", "\r"}},
      {"empty lines", {"\n\r\n\n"}, {"", "", ""}},
      {"several lines in one read", {"one\ntwo\nthree\n"}, {"one", "two", "three"}},
      {"last line without a line end", {"a\nlast"}, {"a", "last"}},
      {"last line ending in cr keeps it", {"a\nlast\r"}, {"a", "last\r"}},
      {"end key after a cr keeps it", {"ab\r", endKey}, {"ab\r"}},
      {"empty input", {}, {}},
      {"5000-byte line splits 4096 + 904",
       {x5000.substr(0, 3000), x5000.substr(3000) + "\n"},
       {x5000.substr(0, 4096), x5000.substr(0, 904)}},
      // A CR LF split by the buffer's edge ends the line there; a lone CR there is dropped.
      {"crlf split by the buffer's edge", {cr4096, "\nb\n"}, {cr4096.substr(0, 4095), "b"}},
      {"crlf split, read byte by byte", bytewise(cr4096 + "\nb\n"), {cr4096.substr(0, 4095), "b"}},
      {"cr at the buffer's edge, no lf", {cr4096 + "z\n"}, {cr4096.substr(0, 4095), "z"}},
      {"cr at the edge, then lf after an end key",
       {cr4096, endKey, "\nb\n"},
       {cr4096.substr(0, 4095), "", "", "b"}},
      {"kept input across a long line",
       {"a\n" + std::string(4100, 'z') + "\nb\n"},
       {"a", std::string(4096, 'z'), "zzzz", "b"}},
      {"end key alone gives an empty line", {"a\n", endKey, "b\n"}, {"a", "", "b"}},
      {"end key after part of a line", {"ab", endKey, "c\n"}, {"ab", "c"}},
      {"chinese path bytes", {"/图片/猫.png\r\n"}, {"/图片/猫.png"}},
  };
  for (const auto& c : cases) {
    int calls = 0;
    EXPECT_EQ(linesOf(c.reads, calls), c.lines) << c.name;
  }
}

TEST(Gets, SameLinesWhateverTheReadSizes) {
  const std::string input =
      "first\r\nsecond\n" + std::string(4097, 'q') + "\r\n" + std::string(4095, 'r') + "\r\nlast";
  const std::vector<std::string> expected = {
      "first", "second", std::string(4096, 'q'), "q", std::string(4095, 'r'), "last"};
  int calls = 0;
  EXPECT_EQ(linesOf({input}, calls), expected);
  EXPECT_EQ(linesOf(bytewise(input), calls), expected);
}

// A piece of a line longer than the buffer is marked, up to and with the piece the line ends in.
TEST(Gets, MarksEveryPieceOfALineLongerThanTheBuffer) {
  const std::string x = std::string(5000, 'x');
  const std::string y = std::string(4096, 'y');
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::vector<bool> cut;
    bool terminal = true;
  } cases[] = {
      {"short lines", {"a\nb\r\n\n"}, {false, false, false}},
      {"two pieces, then a whole line", {"a\n" + x + "\nb\n"}, {false, true, true, false}},
      {"three pieces", {x + x + "\n"}, {true, true, true}},
      {"4096 bytes and a line end: an empty piece", {y + "\nb\n"}, {true, true, false}},
      // All a Linux terminal keeps of a longer line: its end may be lost.
      {"4095 bytes and a line end", {y.substr(1) + "\nb\n"}, {true, false}},
      {"4094 bytes and a line end: whole", {y.substr(2) + "\nb\n"}, {false, false}},
      // The same with CR LF: 4,095 bytes less the line end, the CR filling the buffer or not.
      {"4095 bytes and cr lf: one line", {y.substr(1) + "\r\nb\n"}, {true, false}},
      {"4094 bytes and cr lf: whole", {y.substr(2) + "\r\nb\n"}, {false, false}},
      {"4095 bytes, a cr, then more", {y.substr(1) + "\rzz\nb\n"}, {true, true, false}},
      // A pipe or a file cuts nothing: 4,095 bytes there are a whole line.
      {"4095 bytes and a line end, from a pipe", {y.substr(1) + "\nb\n"}, {false, false}, false},
      {"4096 bytes and a line end, from a pipe", {y + "\nb\n"}, {true, true, false}, false},
      {"4095 bytes and cr lf, from a pipe", {y.substr(1) + "\r\nb\n"}, {false, false}, false},
      {"4095 bytes and cr lf byte by byte, from a pipe",
       bytewise(y.substr(1) + "\r\nb\n"),
       {false, false},
       false},
      {"4095 bytes, a cr, then more, from a pipe",
       {y.substr(1) + "\rzz\nb\n"},
       {true, true, false},
       false},
      {"end key after a piece", {x, endKey, "b\n"}, {true, true, false}},
      {"input over after a piece", {x}, {true, true}},
      {"byte by byte", bytewise(x + "\nb\n"), {true, true, false}},
  };
  for (const auto& c : cases) {
    int calls = 0;
    std::vector<bool> cut;
    linesOf(c.reads, calls, &cut, c.terminal);
    EXPECT_EQ(cut, c.cut) << c.name;
  }
}

// The source is not asked again once it has said its input is over.
TEST(Gets, ClosedInputIsNotReadAgain) {
  int calls = 0;
  linesOf({"a\n"}, calls);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace mdimage
