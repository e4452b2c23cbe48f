// The POSIX platform's files against real files, pipes and devices: opening, reading whole, and
// seeing a file change after it was opened; and the clipboard helper: what it is started with,
// and how its end is judged.
#include "platform/posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "copy.h"
#include "platform/platform.h"
#include "readall.h"

namespace mdimage {
namespace {

class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mdimage-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir;
};

TEST_F(PosixFiles, ReadsFilesWhole) {
  for (std::size_t size : {0ul, 1ul, 4095ul, 65535ul, 65536ul, 1ul << 20, (8ul << 20) + 3}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    readAllResult r = readAll(write("f", bytes));
    ASSERT_EQ(r.err, error::none) << size;
    EXPECT_EQ(r.bytes, bytes) << size;
  }
}

TEST_F(PosixFiles, RefusesWhatIsNotAFileItCanFinish) {
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  const std::pair<std::string, error> cases[] = {
      {"", error::notFound},
      {dir + "/missing", error::notFound},
      {dir + "/missing/below", error::notFound},
      {dir, error::notFile},
      {dir + "/fifo", error::notFile},  // no writer: must not hang
      {"/dev/zero", error::notFile},    // no end: must not fill memory
      {std::string("/etc/hostname\0x", 15), error::badPath},
  };
  for (const auto& [path, err] : cases) EXPECT_EQ(openFile(path).err, err) << path;
}

// Files that state a size of 0 yet give bytes: what they give is not what they said they hold.
TEST_F(PosixFiles, FilesLongerThanTheirStatedSizeAreRefused) {
#if !defined(__linux__)
  GTEST_SKIP() << "no /proc here";
#endif
  for (const char* path : {"/proc/version", "/proc/self/mountinfo"}) {
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0) << path;
    ASSERT_EQ(st.st_size, 0) << path;
    EXPECT_EQ(readAll(path).err, error::readFailed) << path;
  }
}

// A file changed after it was opened, part of it read: cut, grown, or rewritten in place with
// the same size. Each is seen once the file has been read to its end.
TEST_F(PosixFiles, ChangesAfterOpeningAreSeen) {
  const std::string bytes(100000, 'x');
  const std::pair<const char*, std::function<void(const std::string&)>> changes[] = {
      {"none", [](const std::string&) {}},
      {"cut", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 5000), 0); }},
      {"cut and grown back",
       [](const std::string& p) {
         ASSERT_EQ(truncate(p.c_str(), 5000), 0);
         ASSERT_EQ(truncate(p.c_str(), 100000), 0);
       }},
      {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }},
      {"rewritten",
       [](const std::string& p) {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
         std::ofstream(p, std::ios::in | std::ios::out | std::ios::binary) << "y";
         ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);  // whatever the clock's grain
       }},
  };
  for (const auto& [name, change] : changes) {
    const std::string path = write("changing", bytes);
    openResult r = openFile(path);
    ASSERT_EQ(r.err, error::none);
    ASSERT_EQ(r.opened.size(), bytes.size());
    std::string got(bytes.size() + 10, '\0');
    readResult first = readFile(r.opened, std::span(got.data(), 1000));
    ASSERT_EQ(first.size, 1000u);
    change(path);
    std::size_t total = first.size;
    for (readResult n{1, error::none}; n.size > 0; total += n.size) {
      n = readFile(r.opened, std::span(got.data() + total, got.size() - total));
      ASSERT_EQ(n.err, error::none);
    }
    EXPECT_EQ(unchanged(r.opened, total), std::string_view(name) == "none") << name;
  }
}

// Another program cutting and growing the file while it is read: every read ends, without a
// crash, either refused or with bytes the file really held.
TEST_F(PosixFiles, FileChangingWhileReadGivesWhatItHeldOrNothing) {
  const std::string path = write("changing", std::string(8 << 20, 'x'));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int round = 0; !stop; ++round) {
      ASSERT_EQ(truncate(path.c_str(), round % 2 == 0 ? 4096 : (16 << 20)), 0);
    }
  });
  for (int i = 0; i < 50; ++i) {
    readAllResult r = readAll(path);
    ASSERT_TRUE(r.err == error::none || r.err == error::readFailed);
    const std::string_view got = r.bytes;
    ASSERT_LE(got.size(), std::size_t{16} << 20);
    ASSERT_EQ(got.find_first_not_of(std::string_view("x\0", 2)), std::string_view::npos);
  }
  stop = true;
  writer.join();
}

// Variables of the environment, put back as they were when it goes out of scope.
class environment {
 public:
  explicit environment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      kept_.push_back({name, value != nullptr, value != nullptr ? value : ""});
    }
  }
  environment(const environment&) = delete;
  environment& operator=(const environment&) = delete;
  ~environment() {
    for (const auto& [name, set, value] : kept_) {
      EXPECT_EQ(set ? setenv(name, value.c_str(), 1) : unsetenv(name), 0) << name;
    }
  }

 private:
  struct variable {
    const char* name;
    bool set;
    std::string value;
  };
  std::vector<variable> kept_;
};

// An X session whose only clipboard helpers are the stand-ins in `bin`, put ahead on PATH (or,
// alone: nothing else to be found), as long as it lives.
class standIns {
 public:
  explicit standIns(const std::string& bin, bool alone = false) {
    const char* path = std::getenv("PATH");
    const std::string was = path != nullptr ? path : "/usr/bin:/bin";
    EXPECT_EQ(setenv("PATH", alone ? bin.c_str() : (bin + ":" + was).c_str(), 1), 0);
    EXPECT_EQ(setenv("DISPLAY", ":4242", 1), 0);
    EXPECT_EQ(unsetenv("WAYLAND_DISPLAY"), 0);
  }

 private:
  environment kept_{"PATH", "DISPLAY", "WAYLAND_DISPLAY"};
};

// Returns what putting the text on the clipboard gave, through the platform's helper.
error copyText(std::string_view text) {
  streamResult r = startClipboard(text.size());
  if (r.err != error::none) return r.err;
  error err = writeClipboard(r.stream, text);
  if (err != error::none) {
    abortClipboard(r.stream);
    return err;
  }
  return finishClipboard(r.stream);
}

// The helper is started with its standard input, output and error alone. The copy that xclip
// leaves behind to serve the clipboard lives on after the pass: holding a descriptor the tool
// was handed (here a pipe, as a script reading the tool's output to its end would hand it), it
// would keep that script waiting as long as the clipboard is served.
TEST_F(PosixFiles, HelperGetsOnlyItsStandardStreams) {
#if !defined(__linux__)
  GTEST_SKIP() << "the stand-in helper and its listing need Linux's xclip and /proc";
#endif
  const std::string listing = dir + "/fds";
  const std::string helper = write(
      "xclip", "#!/bin/sh\ncat >/dev/null\nreadlink /proc/$$/fd/* >'" + listing + "'\nexit 0\n");
  ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
  int handed[2];
  ASSERT_EQ(pipe(handed), 0);  // not close-on-exec, as a parent's descriptors come
  struct stat st {};
  ASSERT_EQ(fstat(handed[1], &st), 0);
  const standIns session(dir);
  const error copied = copyText("![](data:image;base64,AAAA)");
  close(handed[0]);
  close(handed[1]);
  ASSERT_EQ(copied, error::none);
  std::stringstream held;
  held << std::ifstream(listing).rdbuf();
  const std::string fds = held.str();
  ASSERT_NE(fds.find(listing), std::string::npos) << fds;  // the listing was made
  EXPECT_EQ(fds.find("pipe:[" + std::to_string(st.st_ino) + "]"), std::string::npos) << fds;
}

// Stand-in helpers, each installed as xclip on a PATH of its own: what the hand-over gives for
// each way a helper can end, and that only one that read the whole text and ended well counts.
TEST_F(PosixFiles, HandOverJudgesTheHelper) {
#if !defined(__linux__)
  GTEST_SKIP() << "the stand-in helpers are installed as Linux's xclip";
#endif
  const std::string text = "![](data:image;base64," + std::string(300000, 'A') + ")";
  const std::string got = dir + "/got";
  const struct {
    const char* name;
    std::string script;  // empty: no helper installed
    error want;
  } cases[] = {
      {"reads it all", "cat >'" + got + "'", error::none},
      {"reads part, then ends well", "head -c 1000 >'" + got + "'", error::helperFailed},
      {"reads it all, then fails", "cat >'" + got + "'; exit 1", error::helperFailed},
      {"crashes", "cat >'" + got + "'; kill -SEGV $$", error::helperFailed},
      {"not installed", "", error::noClipboard},
  };
  // Under a user-mode emulator a program that can't be started still forks, then exits 127.
  const bool emulated = std::getenv("MDIMAGE_EMULATED") != nullptr;
  for (const auto& c : cases) {
    if (emulated && c.script.empty()) continue;
    const std::string bin = dir + "/bin-" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    if (!c.script.empty()) {
      const std::string helper = bin + "/xclip";
      std::ofstream(helper) << "#!/bin/sh\n" << c.script << "\n";
      ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
    }
    // Nothing but the stand-in (and /bin, for its shell's commands): no real xclip or xsel.
    const standIns session(c.script.empty() ? bin : bin + ":/bin", true);
    std::vector<std::uint64_t> taken;
    streamResult r = startClipboard(text.size());
    ASSERT_EQ(r.err, error::none) << c.name;
    ASSERT_EQ(writeClipboard(r.stream, text), error::none) << c.name;
    EXPECT_EQ(finishClipboard(r.stream, [&](std::uint64_t n) { taken.push_back(n); }), c.want)
        << c.name;
    if (c.want == error::none) {
      EXPECT_EQ(readAll(got).bytes, text) << c.name;
      ASSERT_FALSE(taken.empty()) << c.name;
      EXPECT_EQ(taken.back(), text.size()) << c.name << ": its progress, to the end";
      EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end())) << c.name;
    }
  }
}

// The helper reads a file that holds the whole text before it starts, never a pipe, and no file
// of it is named anywhere; once its first process has ended well, a copy of it that stays to
// serve the clipboard (as xclip's does) holds nothing of the text's memory.
TEST_F(PosixFiles, HelperReadsTheWholeTextAndItsMemoryGoes) {
#if !defined(__linux__)
  GTEST_SKIP() << "the stand-in helper and its look at its input need Linux's /proc";
#endif
  const std::string seen = dir + "/seen";
  const std::string server = dir + "/server";
  // The serving copy keeps the input it was given (a shell gives a job in the background
  // /dev/null unless told), and its first process ends only once it has it, as xclip's does.
  const std::string helper = write("xclip", "#!/bin/sh\nd='" + dir + "'\n" + R"sh(
stat -L -c '%s %h' /proc/$$/fd/0 >"$d/seen"
cat >/dev/null
mkfifo "$d/up"
exec 3<&0
sh -c 'echo $$ >"$1"; exec sleep 1000' sh "$d/up" 0<&3 3<&- &
read pid <"$d/up"
echo "$pid" >"$d/server"
)sh");
  ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
  const standIns session(dir);
  const std::string text = "![](data:image;base64," + std::string(1 << 20, 'A') + ")";
  ASSERT_EQ(copyText(text), error::none);
  // Its input, as it started: a file of the whole text, with no name (no link) anywhere.
  EXPECT_EQ(readAll(seen).bytes, std::to_string(text.size()) + " 0\n");
  const std::string pid = readAll(server).bytes;
  ASSERT_FALSE(pid.empty());
  struct stat st {};
  const std::string input = "/proc/" + pid.substr(0, pid.find('\n')) + "/fd/0";
  EXPECT_EQ(stat(input.c_str(), &st), 0) << "the serving copy holds its input open";
  EXPECT_EQ(st.st_size, 0) << "the text's memory is still held";
  EXPECT_EQ(std::system(("kill " + pid.substr(0, pid.find('\n'))).c_str()), 0);
}

// A helper's words at a terminal: its control bytes (a retitle, a screen clear, a bell, a lone
// CR that would overwrite the line) shown, never acted on; text, tabs and line ends kept.
TEST(PosixWords, ControlBytesShownNotActedOn) {
  const struct {
    std::string said, shown;
  } cases[] = {
      {"xclip: Error: lost the display\n", "xclip: Error: lost the display\n"},
      {"\033]0;pwned\007\033[2Jgone\r\n", "^[]0;pwned^G^[[2Jgone\n"},
      {"a\tb\rc\x7f\n", "a\tb^Mc^?\n"},
      {"图片 \x01\n", "图片 ^A\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(posix::harmless(c.said), c.shown) << c.said;
}

}  // namespace
}  // namespace mdimage
