/*
 * Gets one 64-byte-aligned block per buffer and starts the data a little way into it, so that the
 * chosen byte lands on a boundary; the block pointer is kept apart for freeing.
 */
#include "buffer.h"

#include <cstdint>
#include <new>
#include <utility>

namespace mdimage {

namespace {

constexpr std::size_t line = 64;

}  // namespace

buffer::buffer(std::size_t size, std::size_t aligned) : size_(size) {
  // With aligned = 22, lead is 42 and byte 22 sits at offset 64; the outer remainder turns a lead
  // of 64 into 0.
  const std::size_t lead = (line - aligned % line) % line;
  if (size > SIZE_MAX - lead) throw std::bad_alloc();
  const std::size_t blockSize = lead + size;
  block_ = ::operator new (blockSize == 0 ? 1 : blockSize, std::align_val_t{line});
  data_ = static_cast<char*>(block_) + lead;
}

buffer::buffer(buffer&& o) noexcept
    : block_(std::exchange(o.block_, nullptr)),
      data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)) {}

// The old block passes to o and is freed when o is destroyed.
buffer& buffer::operator=(buffer&& o) noexcept {
  std::swap(block_, o.block_);
  std::swap(data_, o.data_);
  std::swap(size_, o.size_);
  return *this;
}

buffer::~buffer() {
  if (block_ != nullptr) ::operator delete (block_, std::align_val_t{line});
}

}  // namespace mdimage
