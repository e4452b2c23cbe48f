#include "copy.h"

#include <cstdint>
#include <new>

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

// The clipboard helper as the pass feeds it. Once it fails, it is ended at once and takes
// nothing more, while the pass reads on to learn whether the files themselves were readable.
class feed {
 public:
  explicit feed(streamResult started) : s_(started.stream), live_(started.err == error::none) {}
  feed(const feed&) = delete;
  feed& operator=(const feed&) = delete;
  ~feed() { stop(); }

  bool live() const { return live_; }

  void put(std::string_view text) {
    if (live_ && writeClipboard(s_, text) != error::none) stop();
  }

  // Ends the helper before its input ends, so that the clipboard keeps what it held.
  void stop() {
    if (live_) abortClipboard(s_);
    live_ = false;
  }

  // Returns whether the helper took the whole text.
  bool finish() {
    if (!live_) return false;
    live_ = false;
    return finishClipboard(s_) == error::none;
  }

 private:
  clipboardStream s_;
  bool live_;
};

// Streams one file's snippet to out (the first piece of it already in `in`, `got` bytes long);
// returns readFailed when it could not be read to its end unchanged.
error streamOne(file& f, buffer& in, std::size_t got, buffer& text, feed& out) {
  std::uint64_t total = 0;
  for (bool first = true;; first = false) {
    total += got;
    const bool last = got < in.size();
    if (out.live()) {
      auto bytes = std::span(reinterpret_cast<const unsigned char*>(in.data()), got);
      out.put(std::string_view(text.data(), snippetPiece(bytes, first, last, text.data())));
    }
    if (last) break;
    if (fill(f, std::span(in.data(), in.size()), got) != error::none) return error::readFailed;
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

wholeFile readWhole(file& f) {
  // One byte more than its size shows at once a file that grew.
  if (f.size() >= SIZE_MAX - 64) return {buffer(), error::noMemory};
  try {
    buffer data(static_cast<std::size_t>(f.size()) + 1, 0);
    std::size_t got = 0;
    if (fill(f, std::span(data.data(), data.size()), got) != error::none || !unchanged(f, got))
      return {buffer(), error::readFailed};
    data.shrink(got);
    return {std::move(data), error::none};
  } catch (const std::bad_alloc&) {
    return {buffer(), error::noMemory};
  }
}

wholeFile readWhole(std::string_view path) {
  openResult r = openFile(path);
  if (r.err != error::none) return {buffer(), r.err};
  return readWhole(r.opened);
}

outcome streamFiles(std::span<file> files) {
  buffer in;
  buffer text;
  try {
    in = buffer(pieceSize, 0);
    text = buffer(*snippetSize(pieceSize), snippetOpening.size());
  } catch (const std::bad_alloc&) {
    return outcome::unreadable;
  }
  // The first piece is read before any helper starts: a file that small (most pictures) is
  // then read whole, and its read errors need no helper to be ended.
  std::size_t got = 0;
  if (!files.empty() && fill(files[0], std::span(in.data(), in.size()), got) != error::none)
    return outcome::unreadable;
  feed out(startClipboard());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) {
      out.put(lineEnd());  // an empty line between two snippets
      out.put(lineEnd());
      if (fill(files[i], std::span(in.data(), in.size()), got) != error::none)
        return outcome::unreadable;
    }
    if (streamOne(files[i], in, got, text, out) != error::none) return outcome::unreadable;
  }
  return out.finish() ? outcome::copied : outcome::notCopied;
}

outcome copyWhole(std::span<file> files) {
  std::vector<buffer> made;
  std::vector<std::string_view> pieces;
  try {
    made.reserve(files.size());
    pieces.reserve(files.size() * 3);
    for (file& f : files) {
      wholeFile bytes = readWhole(f);
      if (bytes.err != error::none) return outcome::unreadable;
      // The file's bytes go as soon as its text is made: one file's bytes at a time.
      made.push_back(markdownImage(bytes.data.bytes()));
    }
    for (const buffer& snippet : made) {
      if (!pieces.empty()) pieces.insert(pieces.end(), {lineEnd(), lineEnd()});
      pieces.push_back(snippet.view());
    }
  } catch (const std::bad_alloc&) {
    return outcome::unreadable;
  }
  return writeClipboard(pieces) == error::none ? outcome::copied : outcome::notCopied;
}

outcome copyFiles(std::span<file> files) {
  return streamsToClipboard() ? streamFiles(files) : copyWhole(files);
}

}  // namespace mdimage
