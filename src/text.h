// A text buffer for large outputs: no zero-filling, the payload placed at a cache-line
// boundary, and on Linux backed by transparent huge pages when it is big, since first-touch
// page faults on a fresh 4 KiB-paged buffer cost more than encoding into it.
#pragma once

#include <cstddef>
#include <string_view>

namespace mdimage {

class text {
 public:
  text() = default;
  // Makes room for size bytes (contents undefined) whose byte `aligned` sits on a 64-byte
  // boundary; throws std::bad_alloc when the memory can't be had.
  text(std::size_t size, std::size_t aligned);
  text(text&& o) noexcept;
  text& operator=(text&& o) noexcept;
  text(const text&) = delete;
  text& operator=(const text&) = delete;
  ~text();

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  void release();

  void* block_ = nullptr;  // what was allocated
  std::size_t blockSize_ = 0;
  bool mapped_ = false;  // from mmap rather than operator new
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace mdimage
