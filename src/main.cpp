// Entry point, prompt loop and line input.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "drops.h"
#include "mdimage.h"
#include "platform/platform.h"
#include "snippet.h"
#include "texts.h"

namespace mdimage {

lineResult lineReader::take(std::size_t size, std::size_t skip, bool dropCr) {
  std::size_t keep = size;
  if (dropCr && keep > 0 && buf_[start_ + keep - 1] == '\r') --keep;
  // A full buffer with no line end in it is a piece of a longer line, and so is what follows
  // one, up to the next line end.
  const bool full = size == buf_.size();
  // A Linux terminal keeps 4,095 bytes of a longer line and throws the rest away: a line of
  // exactly that size may have lost its end there.
  const bool cutByTerminal = size == buf_.size() - 1 && skip == 1;
  lineResult line{std::string(buf_.data() + start_, keep), error::none,
                  full || cutByTerminal || cut_};
  cut_ = full;
  start_ += size + skip;
  if (start_ == end_) start_ = end_ = 0;
  return line;
}

lineResult lineReader::next() {
  std::size_t scanned = start_;
  for (;;) {
    const char* from = buf_.data() + scanned;
    const void* nl = std::memchr(from, '\n', end_ - scanned);
    if (nl != nullptr) return take(static_cast<const char*>(nl) - (buf_.data() + start_), 1, true);
    if (end_ - start_ == buf_.size()) return take(buf_.size(), 0, true);
    if (closed_) {
      // Input over before a line end: the bytes as they came, a final "\r" too.
      if (end_ > start_) return take(end_ - start_, 0, false);
      return {std::string(), error::closed, false};
    }
    // Keep the unread part at the front so the whole buffer is free for the rest of the line.
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    scanned = end_;
    inputResult got = src_(std::span<char>(buf_.data() + end_, buf_.size() - end_));
    end_ += std::min(got.size, buf_.size() - end_);
    if (got.size > 0) continue;
    if (got.err == error::closed) {
      closed_ = true;
      continue;
    }
    // One read ended with nothing (end-of-input key at a console): the line is what came so far.
    return take(end_ - start_, 0, false);
  }
}

namespace {

lineReader& standardInput() {
  static lineReader reader(readInput);
  return reader;
}

}  // namespace

lineResult gets() {
  return standardInput().next();
}

namespace {

struct snippets {
  std::vector<buffer> made;  // one per file, in order
  error err;
};

// Returns the snippet of a file just read, dropping its bytes; fails when it was not read or the
// memory can't be had.
snippets snippetOf(fileResult file) {
  if (file.err != error::none) return {{}, file.err};
  snippets out{{}, error::none};
  try {
    out.made.push_back(markdownImage(file.data.bytes()));
  } catch (const std::bad_alloc&) {
    return {{}, error::noMemory};
  }
  // A file cut short while it was read gave zeros in place of its bytes.
  if (!file.data.whole()) return {{}, error::readFailed};
  file.data = buffer();
  return out;
}

// Returns the snippets of the files in order, letting go of each file's bytes once its snippet
// is made; fails at the first that can't be made, keeping none.
snippets snippetsOf(std::vector<fileResult> files) {
  snippets out{{}, error::none};
  try {
    out.made.reserve(files.size());
  } catch (const std::bad_alloc&) {
    return {{}, error::noMemory};
  }
  for (fileResult& file : files) {
    snippets one = snippetOf(std::move(file));
    if (one.err != error::none) return one;
    out.made.push_back(std::move(one.made.front()));
  }
  return out;
}

// What the probe gave for each path of the chosen reading, in order.
template <typename kept>
struct chosen {
  std::vector<kept> files;
  error err;  // none; notFound when no reading names a file; else the failure that stops
};

// Returns what the probe gave for each path of the first reading whose every path it takes,
// trying the readings in order. A reading is passed over only when it names nothing: its first
// failing path is not found or not a valid path. Any other failure (a folder, no permission, a
// read error, no memory) stops there: the file is there, but can't be converted.
template <typename probe>
auto choose(const std::vector<reading>& all, probe open) {
  using kept = decltype(open(std::string_view()));
  for (const reading& paths : all) {
    chosen<kept> got{{}, error::none};
    for (const std::string& path : paths) {
      kept one = open(path);
      if (one.err != error::none) {
        got = {{}, one.err};
        break;
      }
      try {
        got.files.push_back(std::move(one));
      } catch (const std::bad_alloc&) {
        return chosen<kept>{{}, error::noMemory};
      }
    }
    if (got.err != error::notFound && got.err != error::badPath) return got;
  }
  return chosen<kept>{{}, error::notFound};
}

// Returns the snippets of the files the line names, by the first of its readings that names
// files; a line that was cut is read only as typed.
snippets readLine(std::string_view line, bool cut) {
  const dropStyle style = dropsShellWords() ? dropStyle::shell : dropStyle::windows;
  std::vector<reading> all;
  try {
    all = readings(line, style, cut);
  } catch (const std::bad_alloc&) {
    return {{}, error::noMemory};
  }
  chosen<fileResult> got = choose(all, readFile);
  if (got.err != error::none) return {{}, got.err};
  return snippetsOf(std::move(got.files));
}

// Hands the snippets to the clipboard, each on its own line with an empty line between them.
error handOff(const std::vector<buffer>& made) {
  if (made.size() == 1) return writeClipboard(made.front().view());
  std::vector<std::string_view> pieces;
  try {
    pieces.reserve(made.size() * 3);
  } catch (const std::bad_alloc&) {
    return error::noMemory;
  }
  for (const buffer& snippet : made) {
    if (!pieces.empty()) pieces.insert(pieces.end(), {lineEnd(), lineEnd()});
    pieces.push_back(snippet.view());
  }
  return writeClipboard(pieces);
}

}  // namespace

std::string_view pass(std::string_view line, bool cut) {
  snippets got = readLine(line, cut);
  if (got.err != error::none) return texts::openFailed;
  return handOff(got.made) == error::none ? texts::copied : texts::copyFailed;
}

int run(lineReader& input) {
  if (writeLine(texts::banner) != error::none) return 1;
  for (;;) {
    if (writeLine(texts::prompt) != error::none) return 1;
    lineResult line = input.next();
    if (line.err == error::closed) return 0;
    if (writeLine(pass(line.text, line.cut)) != error::none) return 1;
  }
}

int run() {
  return run(standardInput());
}

}  // namespace mdimage

#ifndef MDIMAGE_NO_ENTRY
int main() {
  return mdimage::run();
}
#endif
