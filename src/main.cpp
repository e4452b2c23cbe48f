// Entry point, prompt loop and line input.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "copy.h"
#include "drops.h"
#include "mdimage.h"
#include "platform/platform.h"
#include "texts.h"

namespace mdimage {

lineResult lineReader::take(std::size_t size, std::size_t skip, bool dropCr) {
  std::size_t keep = size;
  if (dropCr && keep > 0 && buf_[start_ + keep - 1] == '\r') --keep;
  // A full buffer with no line end in it is a piece of a longer line, and so is what follows
  // one, up to the next line end.
  const bool full = size == buf_.size();
  // A Linux terminal keeps 4,095 bytes of a longer line and throws the rest away: a line of
  // exactly that size, less its line end, may have lost its end there. A pipe or a file cuts
  // nothing.
  const bool cutByTerminal = terminal_ && keep == buf_.size() - 1 && skip == 1;
  lineResult line{std::string(buf_.data() + start_, keep), error::none,
                  full || cutByTerminal || cut_};
  cut_ = full;
  crAtEdge_ = full && keep < size;
  start_ += size + skip;
  if (start_ == end_) start_ = end_ = 0;
  return line;
}

void lineReader::skipSplitLineEnd() {
  crAtEdge_ = false;
  if (buf_[start_] != '\n') return;
  ++start_;
  cut_ = false;
}

lineResult lineReader::takeFull() {
  const bool wasCut = cut_;
  char after = 0;
  inputResult got{0, error::none};
  // From a terminal such a line is cut whatever follows (all a Linux terminal keeps of a longer
  // one): only from a pipe or file is the next byte looked at.
  if (buf_.back() == '\r' && !closed_ && !terminal_) got = src_(std::span<char>(&after, 1));
  if (got.size == 0 && got.err == error::closed) closed_ = true;
  lineResult line = take(buf_.size(), 0, true);
  if (got.size == 0) return line;  // not looked, or nothing came: the line end is still open
  crAtEdge_ = false;
  if (after == '\n') {
    cut_ = false;  // 4,095 bytes and CR LF: a whole line
    line.cut = wasCut;
    return line;
  }
  buf_[end_++] = after;  // the buffer is empty once the line is taken
  return line;
}

lineResult lineReader::next() {
  std::size_t scanned = start_;
  for (;;) {
    if (crAtEdge_ && end_ > start_) {
      skipSplitLineEnd();
      scanned = start_;
    }
    const char* from = buf_.data() + scanned;
    const void* nl = std::memchr(from, '\n', end_ - scanned);
    if (nl != nullptr) return take(static_cast<const char*>(nl) - (buf_.data() + start_), 1, true);
    if (end_ - start_ == buf_.size()) return takeFull();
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
  static lineReader reader(readInput, inputIsTerminal());
  return reader;
}

}  // namespace

lineResult gets() {
  return standardInput().next();
}

namespace {

// Returns the files of the first reading whose every path opens, trying the readings in order.
// A reading is passed over only when it names nothing: its first path that fails to open is not
// found or not a valid path. Any other failure (a folder, no permission, no memory) stops there:
// the file is there, but can't be converted.
opened choose(const std::vector<reading>& all) {
  for (const reading& paths : all) {
    opened got = openAll(paths);
    if (got.err != error::notFound && got.err != error::badPath) return got;
  }
  return {{}, error::notFound};
}

// Returns the files the line names, opened, by the first of its readings that names files.
opened readLine(std::string_view line) {
  const dropStyle style = dropsShellWords() ? dropStyle::shell : dropStyle::windows;
  try {
    return choose(readings(line, style));
  } catch (const std::bad_alloc&) {
    return {{}, error::noMemory};
  }
}

}  // namespace

std::string_view pass(std::string_view line, bool cut) {
  // Not a single file is opened for a piece of a longer line: a piece of a long drop may well
  // name a file, the drop's last, and would copy it alone.
  if (cut) return texts::openFailed;
  opened got = readLine(line);
  if (got.err != error::none) return texts::openFailed;
  // Erased as the pass ends, before its notice is written.
  progressLine shown;
  switch (copyFiles(got.files, &shown)) {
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
