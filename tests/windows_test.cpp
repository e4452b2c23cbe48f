// The Windows platform against the real system, run under Wine: files read whole, refused, and
// seen to change after they were opened; the clipboard stream's block.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "copy.h"
#include "platform/platform.h"
#include "readall.h"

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
  EXPECT_EQ(readAll(utf8(dir) + "\\猫 图.png").bytes, "chinese name");
  // An editor still writing the picture: opened for writing, sharing read only.
  HANDLE open = make(L"busy.png", "still open", FILE_SHARE_READ, true);
  readAllResult r = readAll(utf8(dir) + "\\busy.png");
  EXPECT_EQ(r.err, error::none);
  EXPECT_EQ(r.bytes, "still open");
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
  EXPECT_EQ(readAll(utf8(deep) + "\\long.png").bytes, "deep");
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
  for (const auto& [path, err] : cases) EXPECT_EQ(readAll(path).err, err) << path;
  // The console: a device where there is one, nothing to open where there is none (as here).
  EXPECT_NE(readAll("CON").err, error::none);
}

// A drop whose text is far bigger than memory: the same file (sparse, so it costs no disk)
// eight times over, its text past the whole address space, so the clipboard's block fails at
// once (a block only bigger than memory costs Wine about a second per TiB before it fails). The
// pass refuses it once the first piece is read, and the clipboard keeps what it held. Reading
// on would run past ctest's 10-minute limit, the only clock here.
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
  // 64 TiB in all: a text of 85 TiB, 170 TiB as UTF-16, past the 128 TiB of a 64-bit process.
  const std::vector<std::string> names(8, utf8(dir) + "\\huge.png");
  opened files = openAll(names);
  ASSERT_EQ(files.err, error::none);
  const DWORD before = GetClipboardSequenceNumber();
  EXPECT_EQ(copyFiles(files.files), outcome::unreadable);
  EXPECT_EQ(GetClipboardSequenceNumber(), before);
  files.files.clear();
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

// Returns the clipboard's Unicode text as it was set, unit for unit; empty when it has none.
std::u16string clipboardText() {
  if (!OpenClipboard(nullptr)) return u"(busy)";
  std::u16string text;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (const auto* units =
          data != nullptr ? static_cast<const char16_t*>(GlobalLock(data)) : nullptr) {
    text = units;
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// The stream fills the block and the clipboard takes exactly the promised text; a stream that
// goes past its length, falls short of it, or is aborted leaves the clipboard as it was.
TEST(WindowsClipboard, TakesExactlyThePromisedText) {
  const std::string text = "![](data:image;base64,QUJD)\r\n\r\n![](data:image;base64,)";
  streamResult r = startClipboard(text.size());
  ASSERT_EQ(r.err, error::none);
  for (std::size_t at = 0; at < text.size(); at += 7)
    ASSERT_EQ(writeClipboard(r.stream, std::string_view(text).substr(at, 7)), error::none);
  ASSERT_EQ(finishClipboard(r.stream), error::none);
  const std::u16string want(text.begin(), text.end());
  EXPECT_TRUE(clipboardText() == want);

  const DWORD before = GetClipboardSequenceNumber();
  r = startClipboard(4);
  ASSERT_EQ(r.err, error::none);
  EXPECT_EQ(writeClipboard(r.stream, "abcde"), error::helperFailed);  // past the length
  abortClipboard(r.stream);
  r = startClipboard(4);
  ASSERT_EQ(writeClipboard(r.stream, "abc"), error::none);
  EXPECT_NE(finishClipboard(r.stream), error::none);  // one short
  r = startClipboard(4);
  EXPECT_EQ(writeClipboard(r.stream, "\xe7\x8c\xab"), error::helperFailed);  // not ASCII
  abortClipboard(r.stream);
  EXPECT_EQ(GetClipboardSequenceNumber(), before);
  EXPECT_TRUE(clipboardText() == want);
  EXPECT_EQ(startClipboard(UINT64_MAX / 2).err, error::noMemory);
}

// Under Wine the clipboard can't take a block over 2 GiB (a 64-byte request header and the
// block must fit in one write of Linux's): a drop whose text needs more is refused before the
// clipboard is opened, so it keeps what it held, and the pass ends as one not copied. The file
// is sparse and its text is never made: it costs a read of zeros.
TEST_F(WindowsFiles, LeavesTheClipboardAsItWasForATextWineCannotTake) {
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr)
    GTEST_SKIP() << "Wine's bound only";
  // The longest text it takes, and one more byte; the blocks are not touched, so cost nothing.
  constexpr std::uint64_t longest = (std::uint64_t{0x7ffff000} - 64) / 2 - 1;
  streamResult r = startClipboard(longest);
  EXPECT_EQ(r.err, error::none);
  abortClipboard(r.stream);
  EXPECT_EQ(startClipboard(longest + 1).err, error::noClipboard);

  streamResult small = startClipboard(3);
  ASSERT_EQ(small.err, error::none);
  ASSERT_EQ(writeClipboard(small.stream, "old"), error::none);
  ASSERT_EQ(finishClipboard(small.stream), error::none);
  // 805,304,791 bytes: a text of 1,073,739,747, one block of 2,147,479,496 bytes, 8 too many.
  HANDLE h = make(L"big.png", "", 0, true);
  DWORD done = 0;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr);
  LARGE_INTEGER size{};
  size.QuadPart = 805304791;
  ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  CloseHandle(h);
  const std::vector<std::string> names{utf8(dir) + "\\big.png"};
  opened files = openAll(names);
  ASSERT_EQ(files.err, error::none);
  ASSERT_EQ(*textLength(files.files, 2), longest + 4);
  const DWORD before = GetClipboardSequenceNumber();
  EXPECT_EQ(copyFiles(files.files), outcome::notCopied);
  EXPECT_EQ(GetClipboardSequenceNumber(), before);
  EXPECT_TRUE(clipboardText() == u"old");
  files.files.clear();
  DeleteFileW((dir + L"\\big.png").c_str());
}

}  // namespace
}  // namespace mdimage
