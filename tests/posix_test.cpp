// The POSIX platform's whole-file read against real files, pipes and devices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "snippet.h"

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

  static std::string contents(const fileResult& r) {
    auto v = r.bytes.view();
    return std::string(reinterpret_cast<const char*>(v.data()), v.size());
  }

  std::string dir;
};

TEST_F(PosixFiles, ReadsSmallAndMappedFilesWhole) {
  for (std::size_t size : {0ul, 1ul, 4095ul, 65535ul, 65536ul, 1ul << 20}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    fileResult r = readFile(write("f", bytes));
    ASSERT_EQ(r.err, error::none) << size;
    EXPECT_EQ(contents(r), bytes) << size;
    EXPECT_EQ(verifyRead(r.bytes), error::none);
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

TEST_F(PosixFiles, RefusesAFileWithoutReadPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string path = write("locked", "secret");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EQ(readFile(path).err, error::noAccess);
}

// A mapped file cut short while its bytes are read fails the pass instead of killing the tool.
TEST_F(PosixFiles, FileShrinkingUnderTheMappingIsAFailureNotACrash) {
  const std::string bytes(4 << 20, 'x');
  std::string path = write("shrinks", bytes);
  fileResult r = readFile(path);
  ASSERT_EQ(r.err, error::none);
  ASSERT_EQ(truncate(path.c_str(), 100), 0);
  text snippet = markdownImage(r.bytes.view());
  EXPECT_EQ(snippet.size(), 23 + bytes.size() / 3 * 4 + 4);
  EXPECT_EQ(verifyRead(r.bytes), error::readFailed);
  r.bytes.reset();
  // The next file is read as usual.
  fileResult next = readFile(write("next", bytes));
  ASSERT_EQ(next.err, error::none);
  EXPECT_EQ(contents(next), bytes);
  EXPECT_EQ(verifyRead(next.bytes), error::none);
}

}  // namespace
}  // namespace mdimage
