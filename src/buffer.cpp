#include "buffer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
// From this size on, buffers take ordinary pages faulted in up front instead (see mapHuge).
constexpr std::size_t populateFrom = std::size_t{16} << 20;

struct spareBlock {
  void* map = nullptr;
  std::size_t size = 0;
};
thread_local spareBlock spares[2];

// Returns a mapping of at least mapSize bytes whose huge-page-aligned part may use huge pages
// (below populateFrom); throws std::bad_alloc when the memory can't be had.
void* mapHuge(std::size_t& mapSize) {
  for (auto& spare : spares) {
    if (spare.map != nullptr && spare.size >= mapSize) {
      mapSize = spare.size;
      return std::exchange(spare.map, nullptr);
    }
  }
  if (mapSize >= populateFrom) {
    // Ordinary pages, all faulted in by the one call: a user's next drop comes after a pause,
    // and on a virtual machine that hands freed memory back to its host, fresh huge pages
    // after a pause cost ten times what these do (measured: 1.08 s against 76 ms for the text
    // of a 100 MB file), while back to back they save only some 50 ms.
    void* map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    return map;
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

#if !defined(_WIN32)
// File mappings being read. Touching a page past the end of a file that was cut short after
// it was mapped raises SIGBUS instead of reading anything, which would end the tool.
struct watchedMap {
  std::atomic<bool> taken{false};
  std::atomic<char*> start{nullptr};
  std::atomic<std::size_t> size{0};
  std::atomic<bool> cut{false};
};
watchedMap watched[4];
struct sigaction otherBus {};
std::size_t pageSize = 4096;

// Puts zero pages in place of a watched mapping from the faulting page to its end, so the
// touch that faulted is retried and reads zeros; any other SIGBUS goes to what was there before.
void onBus(int sig, siginfo_t* info, void* context) {
  char* const at = static_cast<char*>(info->si_addr);
  for (auto& w : watched) {
    char* const start = w.start.load();
    const std::size_t size = w.size.load();
    if (info->si_code <= 0 || start == nullptr || at < start || at >= start + size) continue;
    char* const from = start + static_cast<std::size_t>(at - start) / pageSize * pageSize;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
    if (mmap(from, static_cast<std::size_t>(start + size - from), PROT_READ, flags, -1, 0) ==
        MAP_FAILED)
      break;
    w.cut = true;
    return;
  }
  if ((otherBus.sa_flags & SA_SIGINFO) != 0) return otherBus.sa_sigaction(sig, info, context);
  if (otherBus.sa_handler != SIG_DFL && otherBus.sa_handler != SIG_IGN)
    return otherBus.sa_handler(sig);
  // The default: die of it, as without this handler.
  signal(SIGBUS, SIG_DFL);
  if (info->si_code <= 0) raise(SIGBUS);
}

// Returns whether SIGBUS in a watched mapping is handled, installing the handler once.
bool guardInstalled() {
  static const bool installed = [] {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) pageSize = static_cast<std::size_t>(page);
    struct sigaction act {};
    act.sa_sigaction = onBus;
    act.sa_flags = SA_SIGINFO;
    return page > 0 && sigemptyset(&act.sa_mask) == 0 && sigaction(SIGBUS, &act, &otherBus) == 0;
  }();
  return installed;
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
    kind_ = kind::anonymous;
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
      kind_(std::exchange(o.kind_, kind::heap)),
      watch_(std::exchange(o.watch_, -1)),
      file_(std::exchange(o.file_, -1)),
      data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)) {}

buffer& buffer::operator=(buffer&& o) noexcept {
  if (this != &o) {
    release();
    block_ = std::exchange(o.block_, nullptr);
    blockSize_ = std::exchange(o.blockSize_, 0);
    kind_ = std::exchange(o.kind_, kind::heap);
    watch_ = std::exchange(o.watch_, -1);
    file_ = std::exchange(o.file_, -1);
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

#if !defined(_WIN32)
buffer buffer::mapFile(int fd, std::size_t size) {
  buffer b;
  if (size == 0 || !guardInstalled()) return b;
  int slot = 0;
  while (slot < 4 && watched[slot].taken.exchange(true)) ++slot;
  if (slot == 4) return b;  // more mappings than are watched at once: read instead
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  b.file_ = map == MAP_FAILED ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (b.file_ < 0) {
    if (map != MAP_FAILED) munmap(map, size);
    watched[slot].taken = false;
    return b;
  }
  watched[slot].cut = false;
  watched[slot].size = size;
  watched[slot].start = static_cast<char*>(map);
  b.block_ = b.data_ = static_cast<char*>(map);
  b.blockSize_ = b.size_ = size;
  b.kind_ = kind::file;
  b.watch_ = slot;
  return b;
}
#endif

bool buffer::whole() const {
#if !defined(_WIN32)
  if (kind_ != kind::file) return true;
  struct stat st {};
  // A file cut within its last page gives zeros there without SIGBUS: its size tells.
  return !watched[watch_].cut && fstat(file_, &st) == 0 && st.st_size >= 0 &&
         static_cast<std::size_t>(st.st_size) >= blockSize_;
#else
  return true;
#endif
}

void buffer::release() {
  if (block_ == nullptr) return;
#if !defined(_WIN32)
  if (kind_ == kind::file) {
    watched[watch_].start = nullptr;
    munmap(block_, blockSize_);
    close(file_);
    watched[watch_].taken = false;
    block_ = nullptr;
    return;
  }
#endif
#if defined(__linux__)
  if (kind_ == kind::anonymous) {
    unmapHuge(block_, blockSize_);
    block_ = nullptr;
    return;
  }
#endif
  ::operator delete (block_, std::align_val_t{line});
  block_ = nullptr;
}

}  // namespace mdimage
