// The Windows platform's files against real files, run under Wine: read whole, refused, and
// seen to change after they were opened.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "copy.h"
#include "platform/platform.h"

namespace mdimage {
namespace {

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
    dir = std::wstring(base) + L"mdimage-test-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }

  // Writes bytes to a file under the test folder; returns its handle, left open as asked.
  HANDLE make(const std::wstring& name, const std::string& bytes, DWORD share, bool keepOpen) {
    HANDLE h = CreateFileW((dir + L"\\" + name).c_str(), GENERIC_WRITE, share, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    if (keepOpen) return h;
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }

  static std::string utf8(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
  }

  std::wstring dir;
};

TEST_F(WindowsFiles, ReadsUnicodeNamesAndFilesOthersHaveOpen) {
  make(L"\u732b \u56fe.png", "chinese name", 0, false);
  EXPECT_EQ(readWhole(utf8(dir) + "\\猫 图.png").data.view(), "chinese name");
  // An editor still writing the picture: opened for writing, sharing read only.
  HANDLE open = make(L"busy.png", "still open", FILE_SHARE_READ, true);
  wholeFile r = readWhole(utf8(dir) + "\\busy.png");
  EXPECT_EQ(r.err, error::none);
  EXPECT_EQ(r.data.view(), "still open");
  CloseHandle(open);
}

TEST_F(WindowsFiles, ReadsPathsLongerThan260Characters) {
  std::wstring deep = dir;
  for (int i = 0; i < 3; ++i) {
    deep += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + i));
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
  }
  HANDLE h = CreateFileW((L"\\\\?\\" + deep + L"\\long.png").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "deep", 4, &done, nullptr));
  CloseHandle(h);
  ASSERT_GT(deep.size(), 300u);
  EXPECT_EQ(readWhole(utf8(deep) + "\\long.png").data.view(), "deep");
}

TEST_F(WindowsFiles, RefusesWhatIsNotAFileItCanRead) {
  make(L"x.png", "x", 0, false);
  const std::pair<std::string, error> cases[] = {
      {"", error::notFound},
      {utf8(dir) + "\\missing.png", error::notFound},
      {utf8(dir), error::notFile},
      {"NUL", error::notFile},
      {utf8(dir) + "\\x\xe9.png", error::badPath},  // not UTF-8: refused, not guessed at
      {utf8(dir) + std::string("\\x.png\0y", 8), error::badPath},
  };
  for (const auto& [path, err] : cases) EXPECT_EQ(readWhole(path).err, err) << path;
  // The console: a device where there is one, nothing to open where there is none (as here).
  EXPECT_NE(readWhole("CON").err, error::none);
}

// A file far bigger than memory (sparse, so it costs no disk) is refused as it is opened,
// without an attempt to read it: reading 8 TB would run far past the test's time limit (ctest
// ends wine.test_platform after 10 minutes), the only clock this test has.
TEST_F(WindowsFiles, RefusesAFileBiggerThanMemory) {
  HANDLE h = make(L"huge.png", "", 0, true);
  DWORD done = 0;
  // Best effort: without sparse files the size is still set, only the disk may fill.
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr);
  LARGE_INTEGER size{};
  size.QuadPart = std::int64_t{8} << 40;
  ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  CloseHandle(h);
  EXPECT_EQ(readWhole(utf8(dir) + "\\huge.png").err, error::noMemory);
  DeleteFileW((dir + L"\\huge.png").c_str());
}

// A file changed after it was opened and partly read: grown, or rewritten in place with the same
// size and a new last-write time. Each is seen once it has been read to its end.
TEST_F(WindowsFiles, ChangesAfterOpeningAreSeen) {
  for (int change = 0; change < 3; ++change) {
    make(L"changing.png", std::string(10000, 'x'), 0, false);
    const std::string path = utf8(dir) + "\\changing.png";
    openResult r = openFile(path);
    ASSERT_EQ(r.err, error::none);
    std::string got(20000, '\0');
    readResult first = readFile(r.opened, std::span(got.data(), 100));
    ASSERT_EQ(first.size, 100u);
    HANDLE w = CreateFileW((dir + L"\\changing.png").c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    if (change == 1) {  // grown
      ASSERT_NE(SetFilePointer(w, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
      ASSERT_TRUE(WriteFile(w, "more", 4, &done, nullptr));
    } else if (change == 2) {  // rewritten in place, a last-write time of its own
      ASSERT_TRUE(WriteFile(w, "y", 1, &done, nullptr));
      FILETIME t{12345, 678};
      ASSERT_TRUE(SetFileTime(w, nullptr, nullptr, &t));
    }
    CloseHandle(w);
    std::size_t total = first.size;
    for (readResult n{1, error::none}; n.size > 0; total += n.size) {
      n = readFile(r.opened, std::span(got.data() + total, got.size() - total));
      ASSERT_EQ(n.err, error::none);
    }
    EXPECT_EQ(unchanged(r.opened, total), change == 0) << change;
  }
}

}  // namespace
}  // namespace mdimage
