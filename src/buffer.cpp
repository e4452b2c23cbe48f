#include "buffer.h"

#include <cstdint>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mdimage {

namespace {

constexpr std::size_t line = 64;
constexpr std::size_t hugePage = std::size_t{2} << 20;
// Zeroing one 2 MiB page costs about what a few dozen 4 KiB page faults do.
constexpr std::size_t hugeFrom = std::size_t{256} << 10;

}  // namespace

buffer::buffer(std::size_t size, std::size_t aligned) : size_(size) {
  const std::size_t lead = (line - aligned % line) % line;
  if (size > SIZE_MAX - lead - 2 * hugePage) throw std::bad_alloc();
  blockSize_ = lead + size;
#if defined(__linux__)
  if (blockSize_ >= hugeFrom) {
    // Over-allocate by one huge page so the block can start on a huge-page boundary.
    const std::size_t mapSize = (blockSize_ + 2 * hugePage - 1) / hugePage * hugePage;
    void* map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    block_ = map;
    blockSize_ = mapSize;
    mapped_ = true;
    const auto addr = reinterpret_cast<std::uintptr_t>(map);
    char* start = static_cast<char*>(map) + ((hugePage - addr % hugePage) % hugePage);
    // Only a hint: without huge pages the buffer still works, just with more page faults.
    (void)madvise(start, mapSize - static_cast<std::size_t>(start - static_cast<char*>(map)),
                  MADV_HUGEPAGE);
    data_ = start + lead;
    return;
  }
#endif
  block_ = ::operator new (blockSize_ == 0 ? 1 : blockSize_, std::align_val_t{line});
  data_ = static_cast<char*>(block_) + lead;
}

buffer::buffer(buffer&& o) noexcept
    : block_(std::exchange(o.block_, nullptr)),
      blockSize_(std::exchange(o.blockSize_, 0)),
      mapped_(std::exchange(o.mapped_, false)),
      data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)) {}

buffer& buffer::operator=(buffer&& o) noexcept {
  if (this != &o) {
    release();
    block_ = std::exchange(o.block_, nullptr);
    blockSize_ = std::exchange(o.blockSize_, 0);
    mapped_ = std::exchange(o.mapped_, false);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

buffer::~buffer() {
  release();
}

void buffer::release() {
  if (block_ == nullptr) return;
#if defined(__linux__)
  if (mapped_) {
    munmap(block_, blockSize_);
    block_ = nullptr;
    return;
  }
#endif
  ::operator delete (block_, std::align_val_t{line});
  block_ = nullptr;
}

}  // namespace mdimage
