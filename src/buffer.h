// A byte buffer for a file or its snippet: not zero-filled, with a chosen byte on a cache-line
// boundary, and on Linux backed by transparent huge pages when it is big, since first-touch
// page faults on a fresh 4 KiB-paged buffer cost more than encoding into it (past 16 MiB,
// ordinary pages faulted in by one call instead, which stay cheap after a pause). On Linux and
// macOS it may instead hold a read-only mapping of a file, which needs no fresh memory at all.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace mdimage {

class buffer {
 public:
  buffer() = default;
  // Makes room for size bytes (contents undefined) whose byte `aligned` sits on a 64-byte
  // boundary; throws std::bad_alloc when the memory can't be had.
  buffer(std::size_t size, std::size_t aligned);
  buffer(buffer&& o) noexcept;
  buffer& operator=(buffer&& o) noexcept;
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;
  ~buffer();

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  std::span<const unsigned char> bytes() const {
    return {reinterpret_cast<const unsigned char*>(data_), size_};
  }
  // Doubles the room, keeping the first `keep` bytes; throws std::bad_alloc when the memory
  // can't be had.
  void grow(std::size_t keep);
  // Forgets all but the first size bytes (never grows).
  void shrink(std::size_t size) { size_ = size < size_ ? size : size_; }

#if !defined(_WIN32)
  // Returns the first size bytes of the open file fd, mapped read-only from the page cache
  // rather than copied, or an empty buffer where the system won't map it. A file cut short
  // under the mapping reads as zeros from the cut on (never a crash), and whole() tells.
  static buffer mapFile(int fd, std::size_t size);
#endif
  // False when a file mapped into this buffer was found cut short while its bytes were read.
  bool whole() const;

 private:
  enum class kind { heap, anonymous, file };
  void release();

  void* block_ = nullptr;  // what was allocated
  std::size_t blockSize_ = 0;
  kind kind_ = kind::heap;
  int watch_ = -1;  // for a file mapping: its entry among the watched ones
  int file_ = -1;   // for a file mapping: the file, open, to see whether it was cut
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace mdimage
