// The prompt loop with the system swapped for the in-memory platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mdimage.h"
#include "platform/memory.h"
#include "snippet.h"
#include "texts.h"

namespace mdimage {
namespace {

const std::string banner = std::string(texts::banner) + "\n";
const std::string prompt = std::string(texts::prompt) + "\n";
const std::string failed = std::string(texts::openFailed) + "\n";
const std::string copied = std::string(texts::copied) + "\n";
const std::string copyFailed = std::string(texts::copyFailed) + "\n";

std::string snippet(const std::string& bytes) {
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  return std::string(markdownImage(std::span(data, bytes.size())).view());
}

class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = memory::system{};
    sys.files["cat.png"] = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
    sys.files["a b.png"] = "with a blank";
    sys.files["empty"] = "";
    sys.files["/home/u/图片/猫.png"] = "chinese";
    sys.folders.insert("pictures");
    sys.locked.insert("secret.png");
  }

  // Runs the loop to the end of the queued input and returns its exit status.
  int runLoop() {
    lineReader input(readInput);
    return run(input);
  }

  // The writes expected for a run: banner, then a prompt before and after each notice.
  static std::vector<std::string> transcript(const std::vector<std::string>& notices) {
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
  EXPECT_EQ(sys.clipboard, snippet(sys.files["cat.png"]));
}

TEST_F(Loop, FailuresGiveTheNoticeAndKeepTheClipboard) {
  const char* lines[] = {"",           "\"\"",     "missing.png", "pictures",
                         "secret.png", " cat.png", "cat.png "};
  sys.shellWords = false;
  sys.clipboard = "before";
  for (const char* line : lines) memory::feed(std::string(line) + "\n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript(std::vector<std::string>(std::size(lines), failed)));
  EXPECT_EQ(sys.clipboard, "before");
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
    memory::feed(line + "\r\n");
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(sys.writes, transcript({copied})) << line;
    EXPECT_EQ(sys.clipboard, snippet(sys.files[file])) << line;
  }
  EXPECT_EQ(snippet(""), "![](data:image;base64,)");
}

TEST_F(Loop, TrimQuotesCutsOnlyOuterDoubleQuotes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\"a b\"", "a b"}, {"\"\"\"a\"\"", "a"}, {"a\"b", "a\"b"}, {"\"a\"b\"", "a\"b"},
      {"\" a \"", " a "}, {"\"\"\"", ""},       {"'a'", "'a'"},   {"\"a", "a"},
      {"", ""},           {"\ta\t", "\ta\t"},
  };
  for (auto [line, path] : cases) EXPECT_EQ(trimQuotes(line), path) << line;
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
  memory::endOnce();
  memory::feed("empty\n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copied, failed, copied}));
}

TEST_F(Loop, SeveralLinesInOneReadAreEachConverted) {
  memory::feed("empty\ncat.png\r\nmissing\n\"a b.png\"");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copied, copied, failed, copied}));
  EXPECT_EQ(sys.clipboard, snippet("with a blank"));
}

TEST_F(Loop, DroppedShellWordsAreTriedAfterThePlainPath) {
  sys.files["/p/q r.png"] = "dropped";
  sys.files["'/p/both.png' "] = "named with quotes";
  sys.files["/p/both.png"] = "plain";
  memory::feed("'/p/q r.png' \n");
  memory::feed("/p/q\\ r.png \n");
  memory::feed("file:///p/q%20r.png\n");
  memory::feed("'/p/both.png' \n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({copied, copied, copied, copied}));
  EXPECT_EQ(sys.clipboard, snippet("named with quotes"));
  EXPECT_EQ(sys.opened.back(), "'/p/both.png' ");
}

TEST_F(Loop, ShellWordsAreNotTriedWhereTerminalsDoNotMakeThem) {
  sys.shellWords = false;
  sys.files["/p/q r.png"] = "dropped";
  memory::feed("'/p/q r.png' \n");
  EXPECT_EQ(runLoop(), 0);
  EXPECT_EQ(sys.writes, transcript({failed}));
  EXPECT_EQ(sys.opened, std::vector<std::string>{"'/p/q r.png' "});
}

TEST_F(Loop, StopsWhenOutputFails) {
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
