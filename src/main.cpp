// Entry point, prompt loop and line input.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "mdimage.h"
#include "platform/platform.h"
#include "shellword.h"
#include "snippet.h"
#include "texts.h"

namespace mdimage {

lineResult lineReader::take(std::size_t size, std::size_t skip, bool dropCr) {
  std::size_t keep = size;
  if (dropCr && keep > 0 && buf_[start_ + keep - 1] == '\r') --keep;
  lineResult line{std::string(buf_.data() + start_, keep), error::none};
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
      return {std::string(), error::closed};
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

std::string_view trimQuotes(std::string_view line) {
  std::size_t first = line.find_first_not_of('"');
  if (first == std::string_view::npos) return {};
  std::size_t last = line.find_last_not_of('"');
  return line.substr(first, last - first + 1);
}

namespace {

// Returns the file the line names: as typed, or as the shell word a terminal made of a drop.
fileResult openDropped(std::string_view line) {
  std::string_view filepath = trimQuotes(line);
  fileResult file = readFile(filepath);
  if (file.err == error::none || !dropsShellWords()) return file;
  wordResult word = shellWord(line);
  if (word.err != error::none || word.text == filepath) return file;
  fileResult again = readFile(word.text);
  if (again.err != error::none) return file;
  return again;
}

}  // namespace

std::string_view pass(std::string_view line) {
  fileResult file = openDropped(line);
  if (file.err != error::none) return texts::openFailed;
  buffer snippet;
  try {
    snippet = markdownImage(file.data.bytes());
  } catch (const std::bad_alloc&) {
    return texts::openFailed;
  }
  // A file cut short while it was read gave zeros in place of its bytes.
  if (!file.data.whole()) return texts::openFailed;
  // Drop the file before the hand-off, which may make a large copy of its own.
  file.data = buffer();
  return writeClipboard(snippet.view()) == error::none ? texts::copied : texts::copyFailed;
}

int run(lineReader& input) {
  if (writeLine(texts::banner) != error::none) return 1;
  for (;;) {
    if (writeLine(texts::prompt) != error::none) return 1;
    lineResult line = input.next();
    if (line.err == error::closed) return 0;
    if (writeLine(pass(line.text)) != error::none) return 1;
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
