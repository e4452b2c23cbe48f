// The prompt loop with the system swapped for the in-memory platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "mdimage.h"
#include "platform/memory.h"
#include "snippet_of.h"
#include "texts.h"

namespace mdimage {
namespace {

// Feeds typed and dropped lines to the prompt loop over an in-memory platform, then checks the
// notices written, the clipboard and, in some tests, which files were opened. A test sets files
// and switches on one shared state, queues input with memory::feed and calls runLoop, which
// returns when the input is over or a write fails. SetUp replaces that whole state, so switches
// must be set after it, and tests that loop over cases call it again for each case. Expected
// output comes from transcript, expected clipboards from snippetOf on the same file bytes. Drops
// extends the Loop fixture with files for multi-file lines.
const std::string banner = std::string(texts::banner) + "\n";
const std::string prompt = std::string(texts::prompt) + "\n";
const std::string failed = std::string(texts::openFailed) + "\n";
const std::string copied = std::string(texts::copied) + "\n";
const std::string copyFailed = std::string(texts::copyFailed) + "\n";

class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Assigning a fresh system in place keeps the reference `sys` valid while clearing files,
    // writes, clipboard and switches left by an earlier test or case.
    sys = memory::system{};
    // The explicit length of 10 keeps the zero byte and the 0xff after it; built from the bare
    // literal, the string would stop at the zero.
    sys.files["cat.png"] = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
    sys.files["a b.png"] = "with a blank";
    sys.files["empty"] = "";
    sys.files["/home/u/图片/猫.png"] = "chinese";
    sys.folders.insert("pictures");
    sys.locked.insert("secret.png");
  }

  // Runs the loop to the end of the queued input and returns its exit status.
  int runLoop() {
    // A new reader for each run starts with no kept bytes and no memory of closed input, so one
    // case can't leak part of a line into the next.
    lineReader input(readInput);
    return run(input);
  }

  // The writes expected for a run: banner, then a prompt before and after each notice.
  static std::vector<std::string> transcript(const std::vector<std::string>& notices) {
    // For n notices this gives 2 + 2n writes: {copied, failed} becomes banner, prompt, copied,
    // prompt, failed, prompt. Comparing it with sys.writes also checks that banner, notice and
    // prompt go out as separate writes.
    std::vector<std::string> w = {banner, prompt};
    for (const auto& n : notices) {
      w.push_back(n);
      w.push_back(prompt);
    }
    return w;
  }

  memory::system& sys = memory::state();
};

TEST_F(Loop, BannerOncePromptAfterEveryNotice) {
  memory::feed("cat.png\n");
  memory::feed("missing.png\n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copied, failed}));
  // The second line failed, so this also shows that a failure leaves the earlier snippet in place.
  EXPECT_EQ(sys.clipboard, snippetOf(sys.files["cat.png"]));
}

TEST_F(Loop, FailuresGiveTheNoticeAndKeepTheClipboard) {
  // In order: an empty line, a pair of quotes with nothing inside, a missing file, a folder and a
  // file without read permission. All five must look the same to the user.
  const char* lines[] = {"", "\"\"", "missing.png", "pictures", "secret.png"};
  for (bool shellWords : {true, false}) {
    SetUp();
    sys.shellWords = shellWords;
    sys.clipboard = "before";
    for (const char* line : lines) memory::feed(std::string(line) + "\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript(std::vector<std::string>(std::size(lines), failed)));
    EXPECT_EQ(sys.clipboard, "before");
    EXPECT_EQ(sys.clipboardWrites, 0);
  }
}

TEST_F(Loop, BlanksAroundThePathAsEachStyleOfDropHasThem) {
  // In shell style just one trailing blank is dropped, so "cat.png " is found while a leading
  // blank or a second trailing one makes the name fail. In Windows style blanks at both ends are
  // skipped.
  struct {
    const char* line;
    bool shellWords;
    const std::string& notice;
  } cases[] = {
      {"cat.png ", true, copied},      {" cat.png", true, failed},
      {"cat.png  ", true, failed},     {"cat.png ", false, copied},
      {" cat.png", false, copied},     {"\tcat.png  ", false, copied},
      {"\"cat.png\" ", false, copied}, {"\"cat.png\" ", true, copied},
  };
  for (const auto& c : cases) {
    SetUp();
    sys.shellWords = c.shellWords;
    memory::feed(std::string(c.line) + "\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({c.notice})) << c.line << " " << c.shellWords;
  }
}

TEST_F(Loop, QuotedAndUnusualPathsAreRead) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"a b.png\"", "a b.png"},
      {"\"\"\"cat.png\"\"", "cat.png"},
      {"empty", "empty"},
      {"/home/u/图片/猫.png", "/home/u/图片/猫.png"},
  };
  for (const auto& [line, file] : cases) {
    SetUp();
    // The line ends in CR LF here, so a CR left on the path would make these lookups fail.
    memory::feed(line + "\r\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({copied})) << line;
    EXPECT_EQ(sys.clipboard, snippetOf(sys.files[file])) << line;
  }
  // Pins the helper to literal text: a file of no bytes still gives a full snippet with an empty
  // payload, which is what the "empty" case above compares against.
  EXPECT_EQ(snippetOf(""), "![](data:image;base64,)");
}

TEST_F(Loop, FailedHandOffIsReported) {
  sys.clipboardWorks = false;
  sys.clipboard = "before";
  memory::feed("cat.png\n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copyFailed}));
  EXPECT_EQ(sys.clipboard, "before");
}

TEST_F(Loop, EndKeyAtConsoleEndsOneReadOnly) {
  memory::feed("cat.png\n");
  // The end key yields one empty line, which names no file and so gets a failure notice. Reading
  // then goes on, hence three notices for two files.
  memory::endOnce();
  memory::feed("empty\n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copied, failed, copied}));
}

TEST_F(Loop, SeveralLinesInOneReadAreEachConverted) {
  // The last line has no line end and must still be converted when the input closes. Its file, a
  // b.png, is the one left on the clipboard.
  memory::feed("empty\ncat.png\r\nmissing\n\"a b.png\"");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copied, copied, failed, copied}));
  EXPECT_EQ(sys.clipboard, snippetOf("with a blank"));
}

TEST_F(Loop, DroppedShellWordsAreTriedAfterThePlainPath) {
  sys.files["/p/q r.png"] = "dropped";
  // This file's name contains the quotes and the trailing blank exactly as typed. The line as
  // typed is tried before its shell reading, so this file must win over /p/both.png.
  sys.files["'/p/both.png' "] = "named with quotes";
  sys.files["/p/both.png"] = "plain";
  memory::feed("'/p/q r.png' \n");
  memory::feed("/p/q\\ r.png \n");
  memory::feed("file:///p/q%20r.png\n");
  memory::feed("'/p/both.png' \n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copied, copied, copied, copied}));
  EXPECT_EQ(sys.clipboard, snippetOf("named with quotes"));
  EXPECT_EQ(sys.opened.back(), "'/p/both.png' ");
}

TEST_F(Loop, ShellWordsAreNotTriedWhereTerminalsDoNotMakeThem) {
  sys.shellWords = false;
  sys.files["/p/q r.png"] = "dropped";
  sys.files["/p/q\\"] = "escaped";
  sys.files["r.png"] = "escaped";
  memory::feed("'/p/q r.png' \n");
  memory::feed("/p/q\\ r.png\n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({failed, copied}));
  // The first line fails because its quotes stay part of the names; the unquoted path must not
  // even be tried.
  EXPECT_EQ(std::count(sys.opened.begin(), sys.opened.end(), "/p/q r.png"), 0);
  EXPECT_EQ(sys.clipboard, snippetOf("escaped") + "\n\n" + snippetOf("escaped"));
}

// Files with bytes of their own, named as Linux and Windows drops name them.
class Drops : public Loop {
 protected:
  void SetUp() override {
    // The base version must run first, since it replaces the whole state and would wipe the files
    // added below.
    Loop::SetUp();
    sys.files["/p/a b.png"] = std::string("\x89PNG\0a", 6);
    sys.files["/p/图片/猫.png"] = "cat";
    sys.files["/p/it's.png"] = "";
    sys.files["C:\\a b.png"] = "windows a";
    sys.files["C:\\图\\c.png"] = "windows c";
    sys.files["D:\\x.png"] = "windows x";
  }

  // The clipboard expected after a drop of these files, in this order.
  std::string joined(const std::vector<std::string>& names, const std::string& separator) {
    // An empty `out` marks the first name reliably because no snippet is empty, not even that of
    // an empty file such as /p/it's.png. The separator therefore goes between snippets and never
    // at the ends.
    std::string out;
    for (const auto& name : names)
      out += (out.empty() ? "" : separator) + snippetOf(sys.files[name]);
    return out;
  }
};

TEST_F(Drops, EveryFileInOrderWithAnEmptyLineBetween) {
  struct {
    bool shellWords;
    const char* lineEnd;
    std::string line;
    std::vector<std::string> names;
  } cases[] = {
      {true,
       "\n",
       "'/p/a b.png' '/p/图片/猫.png' '/p/it'\\''s.png' ",
       {"/p/a b.png", "/p/图片/猫.png", "/p/it's.png"}},
      {true, "\n", "/p/it\\'s.png /p/a\\ b.png ", {"/p/it's.png", "/p/a b.png"}},
      {true,
       "\n",
       "file:///p/%E5%9B%BE%E7%89%87/%E7%8C%AB.png file:///p/a%20b.png",
       {"/p/图片/猫.png", "/p/a b.png"}},
      {true, "\n", "cat.png cat.png", {"cat.png", "cat.png"}},
      {false,
       "\r\n",
       "\"C:\\a b.png\" C:\\图\\c.png D:\\x.png",
       {"C:\\a b.png", "C:\\图\\c.png", "D:\\x.png"}},
      {false, "\r\n", " D:\\x.png \"C:\\a b.png\" ", {"D:\\x.png", "C:\\a b.png"}},
  };
  for (const auto& c : cases) {
    SetUp();
    sys.shellWords = c.shellWords;
    sys.lineEnd = c.lineEnd;
    memory::feed(c.line + "\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({copied})) << c.line;
    // The whole drop is one hand-off, not one per file; a later hand-off would replace the earlier
    // snippets.
    EXPECT_EQ(sys.clipboardWrites, 1) << c.line;
    // The separator is the platform's line end twice, so "\r\n\r\n" in the Windows cases. A file
    // named twice, as in "cat.png cat.png", appears twice.
    EXPECT_EQ(sys.clipboard, joined(c.names, std::string(c.lineEnd) + c.lineEnd)) << c.line;
  }
}

TEST_F(Drops, OneUnreadableFileFailsTheWholeDrop) {
  // Most of these lines also name a file that can be read, so a partial result would show up as a
  // clipboard write. The rest cover a quote that is never closed and a "/" hidden in a URI escape.
  struct {
    bool shellWords;
    std::string line;
  } cases[] = {
      {true, "'/p/a b.png' '/p/missing.png' '/p/it'\\''s.png' "},
      {true, "/p/a\\ b.png pictures "},
      {true, "/p/a\\ b.png secret.png "},
      {true, "'/p/a b.png' '/p/open "},
      {false, "\"C:\\a b.png\" C:\\missing.png D:\\x.png"},
      {false, "D:\\x.png \"C:\\a b.png"},
      // A "/" decoded from a URI names another file than the one dropped, here one that exists.
      {true, "file:///p/%E5%9B%BE%E7%89%87%2F%E7%8C%AB.png"},
      {true, "file:///p/a%20b.png file:///p/%E5%9B%BE%E7%89%87%2f%E7%8C%AB.png"},
  };
  for (const auto& c : cases) {
    SetUp();
    sys.shellWords = c.shellWords;
    sys.clipboard = "before";
    memory::feed(c.line + "\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({failed})) << c.line;
    EXPECT_EQ(sys.clipboardWrites, 0) << c.line;
    EXPECT_EQ(sys.clipboard, "before") << c.line;
  }
}

TEST_F(Drops, ADropOfOneIsAPlainSingleFile) {
  const std::pair<bool, std::string> cases[] = {
      {true, "/p/a b.png "},           // alacritty: bare, one trailing blank
      {true, "'/p/a b.png' "},         // GNOME Terminal
      {false, "\"C:\\a b.png\" "},     // Windows console, a blank after the quotes
      {false, "  \"C:\\a b.png\"\t"},  // Windows, blanks at both ends
  };
  for (const auto& [shellWords, line] : cases) {
    SetUp();
    sys.shellWords = shellWords;
    // The line end differs by style so that a separator wrongly added after a single file would
    // break the clipboard comparison in either one.
    sys.lineEnd = shellWords ? "\n" : "\r\n";
    memory::feed(line + "\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({copied})) << line;
    const std::string file = shellWords ? "/p/a b.png" : "C:\\a b.png";
    EXPECT_EQ(sys.clipboard, snippetOf(sys.files[file])) << line;
  }
}

TEST_F(Drops, AnExistingNameWithABlankIsNotSplit) {
  const std::tuple<bool, std::string, std::string> cases[] = {
      {true, "/p/a b.png ", "/p/a b.png"},
      {true, "/p/a b.png", "/p/a b.png"},
      {false, "C:\\a b.png", "C:\\a b.png"},
  };
  for (const auto& [shellWords, line, file] : cases) {
    SetUp();
    // Both halves exist too; the whole name wins.
    for (const char* half : {"/p/a", "C:\\a", "b.png"}) sys.files[half] = "half";
    sys.shellWords = shellWords;
    memory::feed(line + "\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({copied})) << line;
    EXPECT_EQ(sys.clipboard, snippetOf(sys.files[file])) << line;
  }
}

TEST_F(Drops, ANameThatExistsButCantBeReadStopsThere) {
  // A missing name lets the loop go on to the next reading, but a folder or a locked file ends the
  // search. In "/p/l m.png " the name with its blank is missing, so the loop moves on to the name
  // without it, finds it locked and stops.
  const std::pair<bool, std::string> cases[] = {
      {true, "/p/x y.png"},
      {false, "/p/x y.png"},  // a folder
      {true, "/p/l m.png "},
      {false, "/p/l m.png"},  // no permission
  };
  for (const auto& [shellWords, line] : cases) {
    SetUp();
    sys.folders.insert("/p/x y.png");
    sys.locked.insert("/p/l m.png");
    // Files named as the halves: read as a drop, the line would convert them.
    for (const char* half : {"/p/x", "y.png", "/p/l", "m.png"}) sys.files[half] = "half";
    sys.shellWords = shellWords;
    sys.clipboard = "before";
    memory::feed(line + "\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({failed})) << line;
    EXPECT_EQ(sys.clipboardWrites, 0) << line;
    EXPECT_EQ(sys.clipboard, "before") << line;
    // The notice alone can't tell whether the split was tried, so the list of opened paths is
    // checked for the first half of each name.
    EXPECT_TRUE(std::ranges::none_of(sys.opened, [](const std::string& p) {
      return p == "/p/x" || p == "/p/l";
    })) << line;
  }
}

TEST_F(Drops, ABareNameIsReadBeforeItsShellWord) {
  // The line has three readings in shell style: as typed with the blank, without the blank, and as
  // a shell word, /p/ab.png. The first is missing, the second is this file, and the third must not
  // be reached.
  sys.files["/p/a\\b.png"] = "named";
  sys.files["/p/ab.png"] = "not named";
  memory::feed("/p/a\\b.png \n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copied}));
  EXPECT_EQ(sys.clipboard, snippetOf("named"));
}

// A drop of 60 files as GNOME Terminal or the Windows console types it, each name with its
// quotes and blank taking `width` bytes; every file exists, its name in `names`.
std::string longDrop(memory::system& sys, std::size_t width, std::vector<std::string>& names) {
  const char quote = sys.shellWords ? '\'' : '"';
  std::string line;
  for (int i = 0; i < 60; ++i) {
    std::string name = sys.shellWords ? "/p/" : "C:\\p\\";
    // Adding 1000 and cutting the first digit pads the number to three digits: 7 becomes 1007,
    // then "007". Equal lengths keep every name the same width.
    const std::string number = std::to_string(1000 + i).substr(1);
    // The 3 is for two quotes and a blank, the 5 for the inner blank and ".png". For width 100 in
    // shell style that leaves 100 - 3 - 3 - 3 - 5 = 86 fill bytes, so the name has 97.
    name.append(width - 3 - name.size() - number.size() - 5, 'x');
    name.append(" ").append(number).append(".png");
    sys.files[name] = "file " + number;
    names.push_back(name);
    line.push_back(quote);
    line.append(name).push_back(quote);
    line.push_back(' ');
  }
  return line;
}

TEST_F(Drops, ADropLongerThanTheBufferFailsInEveryPiece) {
  // 128-byte names: the line is cut between two of them; 100-byte names: inside one.
  for (std::size_t width : {128, 100}) {
    for (bool shellWords : {true, false}) {
      SetUp();
      sys.shellWords = shellWords;
      sys.clipboard = "before";
      std::vector<std::string> names;
      // longDrop picks quote and path form from sys.shellWords, so the switch has to be set before
      // this call.
      const std::string line = longDrop(sys, width, names);
      memory::feed(line + "\n");
      EXPECT_EQ(runLoop(), 0);
      // 60 names make 7,680 or 6,000 bytes, so the line arrives in two pieces, the first of 4,096
      // bytes: 32 whole names of 128, or 40 names of 100 and 96 bytes of the next. Each piece gets
      // its own failure notice.
      EXPECT_EQ(sys.writes, transcript({failed, failed})) << width << shellWords;
      EXPECT_EQ(sys.clipboardWrites, 0) << width << shellWords;
      EXPECT_EQ(sys.clipboard, "before") << width << shellWords;
      EXPECT_TRUE(sys.opened.empty()) << width << shellWords;
    }
  }
}

// A drop of `size` bytes, its last name followed by a blank, as alacritty (bare names) or the
// Windows console (quoted names) types it; every file exists.
std::string dropOfSize(memory::system& sys, std::size_t size) {
  std::string line;
  for (int i = 0; line.size() < size; ++i) {
    // Names take 128 bytes until the rest is shorter: 4,095 bytes are 31 names of 128 and one of
    // 127. The last width must still hold the prefix, number, dash and ending, or the unsigned
    // subtraction below wraps round.
    const std::size_t width = std::min<std::size_t>(128, size - line.size());
    std::string name = (sys.shellWords ? "/p/" : "C:\\p\\") + std::to_string(i) + "-";
    // The 5 is ".png" and the trailing blank; the 7 adds the two quotes of the Windows form.
    name.append(width - name.size() - (sys.shellWords ? 5 : 7), 'x').append(".png");
    sys.files[name] = "file " + std::to_string(i);
    line += sys.shellWords ? name + " " : "\"" + name + "\" ";
  }
  return line;
}

// The last file of a long drop whose path starts at byte 4,096, where the line is cut: bare
// (Linux), quoted (Windows), or its quote the last byte of the first piece. Read alone, that
// piece would name the file.
TEST_F(Drops, NoPieceOfALongDropIsReadThoughItNamesAFile) {
  const struct {
    bool shellWords;
    std::size_t before;  // bytes of the drop before the last name
    std::string last;
  } cases[] = {
      {true, lineLimit, "/p/a b.png"},
      {true, lineLimit, "'/p/a b.png'"},
      {false, lineLimit, "\"C:\\a b.png\""},
      {false, lineLimit - 1, "\"C:\\a b.png\""},
  };
  for (const auto& c : cases) {
    SetUp();
    sys.shellWords = c.shellWords;
    sys.clipboard = "before";
    const std::string line = dropOfSize(sys, c.before) + c.last;
    // Guards the setup: the second piece must start exactly at the last name, or one byte into it
    // when its opening quote ends the first piece.
    ASSERT_EQ(line.substr(lineLimit), c.last.substr(lineLimit - c.before));
    memory::feed(line + "\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({failed, failed})) << c.last << " " << c.before;
    EXPECT_EQ(sys.clipboardWrites, 0) << c.last << " " << c.before;
    EXPECT_EQ(sys.clipboard, "before") << c.last << " " << c.before;
    EXPECT_TRUE(sys.opened.empty()) << c.last << " " << c.before;
  }
}

// A line of 4,095 bytes and its line end is all a Linux terminal keeps of a longer one, so it
// is not read, whatever its line end; one byte less is a whole line.
TEST_F(Drops, ALineOf4095BytesIsNotRead) {
  const struct {
    bool shellWords;
    std::size_t size;
    const char* lineEnd;
    const std::string& notice;
  } cases[] = {
      {true, lineLimit - 1, "\n", failed},    {false, lineLimit - 1, "\r\n", failed},
      {true, lineLimit - 1, "\r\n", failed},  {true, lineLimit - 2, "\n", copied},
      {false, lineLimit - 2, "\r\n", copied}, {false, lineLimit - 2, "\n", copied},
  };
  for (const auto& c : cases) {
    SetUp();
    sys.shellWords = c.shellWords;
    sys.clipboard = "before";
    const std::string line = dropOfSize(sys, c.size);
    ASSERT_EQ(line.size(), c.size);
    memory::feed(line + c.lineEnd);
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({c.notice})) << c.size << " " << c.shellWords;
    // `notice` is a reference to one of the shared strings, so comparing addresses tells which
    // outcome the case expects without a further field.
    const bool read = &c.notice == &copied;
    EXPECT_EQ(sys.opened.empty(), !read) << c.size << " " << c.shellWords;
    EXPECT_EQ(sys.clipboard != "before", read) << c.size << " " << c.shellWords;
  }
}

TEST_F(Drops, TheLineAfterACutOneIsWholeAgain) {
  std::vector<std::string> names;
  // 6,000 bytes give two cut pieces and two failures. The line end then clears the cut mark, so
  // the short drop after it is read normally.
  memory::feed(longDrop(sys, 100, names) + "\n'/p/a b.png' '/p/it'\\''s.png' \n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({failed, failed, copied}));
  EXPECT_EQ(sys.clipboard, joined({"/p/a b.png", "/p/it's.png"}, "\n\n"));
}

TEST_F(Drops, ADropThatFitsTheBufferIsWhole) {
  for (bool shellWords : {true, false}) {
    SetUp();
    sys.shellWords = shellWords;
    std::vector<std::string> names;
    const std::string line = longDrop(sys, 68, names);  // 4,080 bytes
    // With its line end the drop has 4,081 bytes, below the 4,095 at which a terminal line counts
    // as cut.
    ASSERT_LT(line.size() + 1, lineLimit);
    memory::feed(line + "\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({copied})) << shellWords;
    EXPECT_EQ(sys.clipboard, joined(names, "\n\n")) << shellWords;
  }
}

TEST_F(Drops, FailedHandOffOfADropIsReportedOnce) {
  sys.clipboardWorks = false;
  sys.clipboard = "before";
  memory::feed("'/p/a b.png' /p/it\\'s.png \n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copyFailed}));
  EXPECT_EQ(sys.clipboard, "before");
}

TEST_F(Drops, SeveralLinesAreSeveralPassesAndTheLastOneStays) {
  memory::feed("'/p/a b.png' /p/it\\'s.png \n'/p/图片/猫.png' cat.png \ncat.png\n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copied, copied, copied}));
  // Each line replaces the clipboard rather than adding to it, so only the third line's single
  // file remains.
  EXPECT_EQ(sys.clipboard, snippetOf(sys.files["cat.png"]));
}

TEST_F(Loop, StopsWhenOutputFails) {
  // The budget is the number of writes that succeed: with 0 the banner fails, with 1 the first
  // prompt, with 2 the first notice. Each time the loop must end with status 1, and no later write
  // may be recorded.
  for (int budget : {0, 1, 2}) {
    SetUp();
    sys.outputBudget = budget;
    memory::feed("cat.png\ncat.png\n");
    EXPECT_EQ(runLoop(), 1) << budget;
    EXPECT_EQ(sys.writes.size(), static_cast<std::size_t>(budget));
  }
}

}  // namespace
}  // namespace mdimage
