// The POSIX platform's whole-file read against real files, pipes and devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/platform.h"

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

  static std::string contents(const fileResult& r) { return std::string(r.data.view()); }

  std::string dir;
};

TEST_F(PosixFiles, ReadsSmallAndMappedFilesWhole) {
  for (std::size_t size : {0ul, 1ul, 4095ul, 65535ul, 65536ul, 1ul << 20, (8ul << 20) + 3}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    fileResult r = readFile(write("f", bytes));
    ASSERT_EQ(r.err, error::none) << size;
    EXPECT_EQ(contents(r), bytes) << size;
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
  for (const auto& [path, err] : cases) EXPECT_EQ(readFile(path).err, err) << path;
}

// Files that state a size of 0 yet have bytes: the buffer must grow, keeping what it holds.
TEST_F(PosixFiles, ReadsFilesLongerThanTheirStatedSize) {
  for (const char* path : {"/proc/version", "/proc/self/mountinfo"}) {
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0) << path;
    ASSERT_EQ(st.st_size, 0) << path;
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    const std::string expected = text.str();
    ASSERT_GT(expected.size(), 100u) << path;  // several doublings from one byte
    fileResult r = readFile(path);
    ASSERT_EQ(r.err, error::none) << path;
    EXPECT_EQ(contents(r), expected) << path;
  }
}

// A big file cut short after it was opened: touching its bytes must not kill the process
// (SIGBUS), gives zeros from the cut on, and the buffer tells that it no longer holds the file.
TEST_F(PosixFiles, FileCutAfterOpeningReadsZerosAndIsNotWhole) {
  const std::size_t size = std::size_t{8} << 20;
  const std::string bytes(size, 'x');
  // Nothing left; cut mid-file (later pages fault); cut within the last page (none fault).
  for (std::size_t cut : {std::size_t{0}, std::size_t{5000}, size - 10}) {
    const std::string path = write("cut", bytes);
    fileResult r = readFile(path);
    ASSERT_EQ(r.err, error::none);
    EXPECT_TRUE(r.data.whole());
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    const std::string got(r.data.view());
    ASSERT_EQ(got.size(), size) << cut;
    EXPECT_EQ(got.find_first_not_of('x'), cut) << cut;
    EXPECT_EQ(got.find_first_not_of('\0', cut), std::string::npos) << cut;
    EXPECT_FALSE(r.data.whole()) << cut;
  }
}

// Another program cutting and growing the file while it is read: every read ends, without a
// crash, with bytes the file really held.
TEST_F(PosixFiles, FileChangingWhileReadGivesWhatItHeld) {
  const std::string path = write("changing", std::string(8 << 20, 'x'));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int round = 0; !stop; ++round) {
      ASSERT_EQ(truncate(path.c_str(), round % 2 == 0 ? 4096 : (16 << 20)), 0);
    }
  });
  for (int i = 0; i < 50; ++i) {
    fileResult r = readFile(path);
    ASSERT_EQ(r.err, error::none);
    const std::string_view got = r.data.view();
    ASSERT_LE(got.size(), std::size_t{16} << 20);
    // A truncated-then-grown file reads as zeros past the cut: never anything else.
    ASSERT_EQ(got.find_first_not_of(std::string_view("x\0", 2)), std::string_view::npos);
  }
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace mdimage
