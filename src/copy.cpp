#include "copy.h"

#include <cstdint>
#include <new>

#include "buffer.h"
#include "snippet.h"

namespace mdimage {

namespace {

// Reads until `into` is full or the file ends, counting the bytes in got; fails with readFailed.
error fill(file& f, std::span<char> into, std::size_t& got) {
  got = 0;
  while (got < into.size()) {
    readResult r = readFile(f, into.subspan(got));
    if (r.err != error::none) return r.err;
    if (r.size == 0) break;
    got += r.size;
  }
  return error::none;
}

// The two piece buffers, made on the first pass and kept for the whole run: made and freed on
// every pass, they left the allocator holding more of the heap after each one (3 MB after one
// pass of a 10 MB file, 14 MB after 20), and a long session grew.
struct pieceBuffers {
  buffer in;    // a piece of a file
  buffer text;  // its snippet text
};

// Returns the run's piece buffers, made if need be; null when they can't be made.
pieceBuffers* runBuffers() {
  static pieceBuffers kept;
  if (kept.in.size() == 0) {
    try {
      buffer in(pieceSize, 0);
      kept.text = buffer(*snippetSize(pieceSize), snippetOpening.size());
      kept.in = std::move(in);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return &kept;
}

// The clipboard as the pass feeds it. Once it fails, it is ended at once and takes nothing
// more, while the pass reads on to learn whether the files themselves were readable.
class feed {
 public:
  explicit feed(streamResult started)
      : s_(started.stream), live_(started.err == error::none), err_(started.err) {}
  feed(const feed&) = delete;
  feed& operator=(const feed&) = delete;
  ~feed() { stop(); }

  bool live() const { return live_; }
  // The error the clipboard started with, if it could not start.
  error startError() const { return err_; }

  void put(std::string_view text) {
    if (live_ && writeClipboard(s_, text) != error::none) stop();
  }

  // Ends the stream before the text ends, so that the clipboard keeps what it held.
  void stop() {
    if (live_) abortClipboard(s_);
    live_ = false;
  }

  // Returns whether the clipboard took the whole text; tells `taken` how far it has got.
  bool finish(const takenFn& taken) {
    if (!live_) return false;
    live_ = false;
    return finishClipboard(s_, taken) == error::none;
  }

 private:
  clipboardStream s_;
  bool live_;
  error err_;
};

// How far the pass has got in the bytes of all its files, for the line that shows it.
struct reach {
  progressLine* line;  // null where nothing shows it
  std::uint64_t done;
  std::uint64_t total;

  void add(std::uint64_t bytes) {
    done += bytes;
    if (line != nullptr) line->show(done, total);
  }
};

// Streams one file's snippet to out (the first piece of it already in `in`, `got` bytes long);
// returns readFailed when it could not be read to its end unchanged.
error streamOne(file& f, pieceBuffers& b, std::size_t got, feed& out, reach& at) {
  std::uint64_t total = 0;
  for (bool first = true;; first = false) {
    total += got;
    const bool last = got < b.in.size();
    if (out.live()) {
      auto bytes = std::span(reinterpret_cast<const unsigned char*>(b.in.data()), got);
      out.put(std::string_view(b.text.data(), snippetPiece(bytes, first, last, b.text.data())));
    }
    at.add(got);  // taken by the clipboard, or at least read
    if (last) break;
    if (fill(f, std::span(b.in.data(), b.in.size()), got) != error::none) return error::readFailed;
  }
  return unchanged(f, total) ? error::none : error::readFailed;
}

}  // namespace

opened openAll(std::span<const std::string> paths) {
  opened out{{}, error::none};
  try {
    out.files.reserve(paths.size());
  } catch (const std::bad_alloc&) {
    return {{}, error::noMemory};
  }
  for (const std::string& path : paths) {
    openResult r = openFile(path);
    if (r.err != error::none) return {{}, r.err};
    out.files.push_back(std::move(r.opened));
  }
  return out;
}

std::optional<std::uint64_t> textLength(std::span<const file> files, std::size_t lineEndSize) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].size() > SIZE_MAX) return std::nullopt;
    const std::optional<std::size_t> one = snippetSize(static_cast<std::size_t>(files[i].size()));
    const std::size_t gap = i > 0 ? 2 * lineEndSize : 0;
    if (!one || *one > SIZE_MAX - gap || total > SIZE_MAX - gap - *one) return std::nullopt;
    total += gap + *one;
  }
  return total;
}

outcome copyFiles(std::span<file> files, progressLine* shown) {
  pieceBuffers* b = runBuffers();
  const std::optional<std::uint64_t> length = textLength(files, lineEnd().size());
  if (b == nullptr || !length) return outcome::unreadable;
  // The first piece is read before the clipboard is reached: a file that small (most pictures)
  // is then read whole, and its read errors need no helper to be ended.
  std::size_t got = 0;
  auto whole = std::span(b->in.data(), b->in.size());
  if (!files.empty() && fill(files[0], whole, got) != error::none) return outcome::unreadable;
  feed out(startClipboard(*length));
  // A text too long for memory is told as a file that can't be converted.
  if (out.startError() == error::noMemory) return outcome::unreadable;
  reach at{shown, 0, 0};
  for (const file& f : files) at.total += f.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) {
      out.put(lineEnd());  // an empty line between two snippets
      out.put(lineEnd());
      if (fill(files[i], whole, got) != error::none) return outcome::unreadable;
    }
    if (streamOne(files[i], *b, got, out, at) != error::none) return outcome::unreadable;
  }
  // The text is whole: what is left is the clipboard taking it (a helper reading it, the
  // hand-over of the block), which the line shows in the files' bytes, at 100 % once taken.
  takenFn taken;
  if (shown != nullptr) {
    taken = [shown, &at, text = *length](std::uint64_t read) {
      const double part = static_cast<double>(read) / static_cast<double>(text);
      const auto done = static_cast<std::uint64_t>(part * static_cast<double>(at.total));
      shown->show(read >= text ? at.total : done, at.total, read >= text);
    };
  }
  return out.finish(taken) ? outcome::copied : outcome::notCopied;
}

}  // namespace mdimage
