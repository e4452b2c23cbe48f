// Entry point, prompt loop and line input.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "copy.h"
#include "drops.h"
#include "mdimage.h"
#include "platform/platform.h"
#include "shellword.h"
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

// Returns the files the line names, opened: as typed, then as the shell word a terminal made of
// a drop, and only then as a drop of one or more files.
opened readLine(std::string_view line) {
  std::string filepath(trimQuotes(line));
  opened result = openAll(std::span(&filepath, 1));
  if (result.err == error::none) return result;
  // Each reading is tried only after the ones before it; a path already tried is not read again.
  std::vector<std::string> tried{std::string(filepath)};
  auto attempt = [&](std::vector<std::string> paths) {
    if (paths.size() == 1 && std::find(tried.begin(), tried.end(), paths[0]) != tried.end())
      return false;
    if (paths.size() == 1) tried.push_back(paths[0]);
    opened got = openAll(paths);
    if (got.err != error::none) return false;
    result = std::move(got);
    return true;
  };
  if (!dropsShellWords()) {
    dropResult drop = windowsDrop(line);
    if (drop.err == error::none) attempt(std::move(drop.paths));
    return result;
  }
  wordResult word = shellWord(line);
  if (word.err == error::none && attempt({word.text})) return result;
  // A single file whose name holds a blank, typed bare, is not split into two.
  if (attempt({std::string(bareDrop(line))})) return result;
  dropResult drop = shellDrop(line);
  if (drop.err == error::none) attempt(std::move(drop.paths));
  return result;
}

}  // namespace

std::string_view pass(std::string_view line) {
  opened got = readLine(line);
  if (got.err != error::none) return texts::openFailed;
  switch (copyFiles(got.files)) {
    case outcome::copied:
      return texts::copied;
    case outcome::unreadable:
      return texts::openFailed;
    case outcome::notCopied:
      break;
  }
  return texts::copyFailed;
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
