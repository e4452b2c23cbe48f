// The few things the tool needs from the system: console lines out, raw bytes in, a whole file
// by name, and the clipboard. One implementation is linked per build.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

namespace mdimage {

enum class error {
  none,
  ended,         // this one read of standard input ended (end-of-input key at a console)
  closed,        // standard input has ended for good
  notFound,      // no file by that name, or an empty name
  noAccess,      // the file exists but may not be opened
  notFile,       // a folder, a device, a pipe: nothing a whole-file read can finish
  readFailed,    // open, then a read error
  noMemory,      // an allocation failed
  badPath,       // a path that can't be turned into a system path
  noClipboard,   // no clipboard reachable: no display, no helper
  busy,          // another program held the clipboard for too long
  helperFailed,  // the clipboard helper failed, crashed or hung
  writeFailed,   // standard output refused the text
};

// The bytes of one file, held for one pass; releases them (free or unmap) when dropped.
class fileBytes {
 public:
  using releaseFn = void (*)(unsigned char* data, std::size_t size);

  fileBytes() = default;
  fileBytes(unsigned char* data, std::size_t size, releaseFn release)
      : data_(data), size_(size), release_(release) {}
  fileBytes(fileBytes&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        release_(std::exchange(o.release_, nullptr)) {}
  fileBytes& operator=(fileBytes&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      release_ = std::exchange(o.release_, nullptr);
    }
    return *this;
  }
  fileBytes(const fileBytes&) = delete;
  fileBytes& operator=(const fileBytes&) = delete;
  ~fileBytes() { reset(); }

  std::span<const unsigned char> view() const { return {data_, size_}; }
  void reset() {
    if (release_ != nullptr) release_(data_, size_);
    data_ = nullptr;
    size_ = 0;
    release_ = nullptr;
  }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  releaseFn release_ = nullptr;
};

struct inputResult {
  std::size_t size;  // bytes placed at the start of the buffer
  error err;         // none, ended (nothing this time) or closed (nothing ever again)
};

struct fileResult {
  fileBytes bytes;
  error err;
};

// Writes text plus "\n" to standard output in one write; fails when the output is gone.
error writeLine(std::string_view text);

// Reads what standard input has ready (at least one byte, unless it ends) into `into`.
inputResult readInput(std::span<char> into);

// Returns every byte of the named file (relative to the working directory), or why it can't.
fileResult readFile(std::string_view path);

// Returns readFailed when the file behind the bytes shrank while they were being read (the
// missing part then reads as zeros), none otherwise.
error verifyRead(const fileBytes& bytes);

// Replaces the clipboard's contents with the text; fails when the clipboard did not take it.
error writeClipboard(std::string_view text);

// True where terminals insert a dropped file as a shell word (quoted, escaped, trailing blank).
bool dropsShellWords();

}  // namespace mdimage
