#include "buffer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace mdimage {

namespace {

constexpr std::size_t line = 64;
constexpr std::size_t hugePage = std::size_t{2} << 20;

#if defined(__linux__)
// Zeroing one 2 MiB page costs about what a few dozen 4 KiB page faults do.
constexpr std::size_t hugeFrom = std::size_t{256} << 10;
// Freed blocks this small are kept for the next buffer (a pass needs two: the file and its
// text), so a session does not pay a fresh page clear on every image. Larger blocks go
// straight back to the system, so nothing big stays behind between passes.
constexpr std::size_t keepUpTo = 3 * hugePage;

struct spareBlock {
  void* map = nullptr;
  std::size_t size = 0;
};
thread_local spareBlock spares[2];

// Returns a mapping of at least mapSize bytes whose huge-page-aligned part may use huge pages.
void* mapHuge(std::size_t& mapSize) {
  for (auto& spare : spares) {
    if (spare.map != nullptr && spare.size >= mapSize) {
      mapSize = spare.size;
      return std::exchange(spare.map, nullptr);
    }
  }
  void* map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  const auto addr = reinterpret_cast<std::uintptr_t>(map);
  const std::size_t skip = (hugePage - addr % hugePage) % hugePage;
  // Only a hint: without huge pages the buffer still works, just with more page faults.
  (void)madvise(static_cast<char*>(map) + skip, mapSize - skip, MADV_HUGEPAGE);
  return map;
}

void unmapHuge(void* map, std::size_t mapSize) {
  if (mapSize <= keepUpTo) {
    for (auto& spare : spares) {
      if (spare.map == nullptr) {
        spare = {map, mapSize};
        return;
      }
    }
  }
  munmap(map, mapSize);
}
#endif

}  // namespace

buffer::buffer(std::size_t size, std::size_t aligned) : size_(size) {
  const std::size_t lead = (line - aligned % line) % line;
  if (size > SIZE_MAX - lead - 2 * hugePage) throw std::bad_alloc();
  blockSize_ = lead + size;
#if defined(__linux__)
  if (blockSize_ >= hugeFrom) {
    // One huge page more than needed, so the data can start on a huge-page boundary.
    blockSize_ = (blockSize_ + 2 * hugePage - 1) / hugePage * hugePage;
    block_ = mapHuge(blockSize_);
    mapped_ = true;
    const auto addr = reinterpret_cast<std::uintptr_t>(block_);
    data_ = static_cast<char*>(block_) + (hugePage - addr % hugePage) % hugePage + lead;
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

void buffer::grow(std::size_t keep) {
  if (size_ > SIZE_MAX / 4) throw std::bad_alloc();
  buffer bigger(size_ * 2, 0);
  std::memcpy(bigger.data_, data_, keep < size_ ? keep : size_);
  *this = std::move(bigger);
}

void buffer::release() {
  if (block_ == nullptr) return;
#if defined(__linux__)
  if (mapped_) {
    unmapHuge(block_, blockSize_);
    block_ = nullptr;
    return;
  }
#endif
  ::operator delete (block_, std::align_val_t{line});
  block_ = nullptr;
}

}  // namespace mdimage
