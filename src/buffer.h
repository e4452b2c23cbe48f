// A byte buffer for a file or its snippet: not zero-filled, with a chosen byte on a cache-line
// boundary so that the encoder's vector stores never split a line.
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
  // Forgets all but the first size bytes (never grows).
  void shrink(std::size_t size) { size_ = size < size_ ? size : size_; }

 private:
  void* block_ = nullptr;  // what was allocated
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace mdimage
