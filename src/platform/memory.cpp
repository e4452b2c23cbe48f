/*
 * Serves the platform calls from one shared in-memory state that a test fills beforehand and
 * inspects afterwards. Opening a file records its name and position in a list, and the handle
 * given out is the index by which later reads and the final check find that entry again. Clipboard
 * text gathers in a buffer of its own and replaces the clipboard only when finished at exactly the
 * promised length.
 */
#include "memory.h"

#include <algorithm>
#include <cstring>

namespace mdimage {

namespace memory {

system& state() {
  static system s;
  return s;
}

void feed(std::string bytes) {
  state().reads.push_back({bytes.size(), error::none});
  state().readBytes.push_back(std::move(bytes));
}

void endOnce() {
  state().reads.push_back({0, error::ended});
  // The empty string keeps both queues in step, since readInput takes the front of each together.
  state().readBytes.emplace_back();
}

namespace {

// An open file: its name and how far it has been read.
struct openState {
  std::string name;
  std::size_t at = 0;
};
// A handle is an index into this list, so closing a file leaves its entry in place: removing one
// would shift the handles after it.
std::vector<openState> openFiles;

}  // namespace

}  // namespace memory

file::~file() {
  // A moved-from file holds -1, so each open is counted down once.
  if (handle_ >= 0) --memory::state().openNow;
}

error writeLine(std::string_view text) {
  auto& s = memory::state();
  if (s.outputBudget == 0) return error::writeFailed;
  // A negative budget is never counted down and so sets no limit; 2 lets two writes through, lines
  // and status together, and fails the third.
  if (s.outputBudget > 0) --s.outputBudget;
  s.writes.push_back(std::string(text) + "\n");
  return error::none;
}

error writeStatus(std::string_view text) {
  auto& s = memory::state();
  if (s.outputBudget == 0) return error::writeFailed;
  if (s.outputBudget > 0) --s.outputBudget;
  s.writes.emplace_back(text);
  return error::none;
}

int outputColumns() {
  return memory::state().columns;
}

void setEndingText(std::string_view text) {
  memory::state().endingText = text;
}

void quietTyping(bool quiet) {
  memory::state().quiet = quiet;
}

inputResult readInput(std::span<char> into) {
  auto& s = memory::state();
  if (s.reads.empty()) return {0, error::closed};
  // Copied, because the entry is popped before its err is returned.
  inputResult r = s.reads.front();
  std::string& bytes = s.readBytes.front();
  std::size_t n = std::min(into.size(), bytes.size());
  std::memcpy(into.data(), bytes.data(), n);
  // 5,000 bytes fed and read into 4,096 give 4,096 now and 904 on the next call.
  if (n < bytes.size()) {  // the rest waits for the next read, as a pipe would hold it
    bytes.erase(0, n);
    return {n, error::none};
  }
  s.reads.pop_front();
  s.readBytes.pop_front();
  return {n, r.err};
}

openResult openFile(std::string_view path) {
  auto& s = memory::state();
  const std::string name(path);
  s.opened.push_back(name);
  if (s.folders.count(name) != 0) return {file(), error::notFile};
  if (s.locked.count(name) != 0) return {file(), error::noAccess};
  auto it = s.files.find(name);
  if (it == s.files.end()) return {file(), error::notFound};
  memory::openFiles.push_back({name, 0});
  ++s.openNow;
  const auto handle = static_cast<std::intptr_t>(memory::openFiles.size() - 1);
  return {file(handle, it->second.size(), s.stamps[name]), error::none};
}

readResult readFile(file& f, std::span<char> into) {
  auto& s = memory::state();
  auto& open = memory::openFiles.at(static_cast<std::size_t>(f.handle()));
  auto ev = s.events.find(open.name);
  std::size_t most = std::min(into.size(), s.readMost);
  // Reads stop where the event is due, so that it happens at exactly that point.
  if (ev != s.events.end() && ev->second.after > open.at)
    most = std::min(most, ev->second.after - open.at);
  // With an event due after 10 bytes, a 64-byte read from 0 gives 10, and the next call runs the
  // event before it reads on.
  if (ev != s.events.end() && ev->second.after <= open.at) {
    // Moved out and erased first, so that it happens once and may itself change the event table.
    auto happen = std::move(ev->second.happen);
    s.events.erase(ev);
    happen();
  }
  // Looked up only now, so the read sees what the event did to the file; one cut shorter than the
  // position reads as ended.
  auto it = s.files.find(open.name);
  if (it == s.files.end()) return {0, error::readFailed};  // the event took it away
  const std::string& bytes = it->second;
  std::size_t n = open.at < bytes.size() ? std::min(most, bytes.size() - open.at) : 0;
  std::memcpy(into.data(), bytes.data() + open.at, n);
  open.at += n;
  return {n, error::none};
}

bool unchanged(const file& f, std::uint64_t given) {
  auto& s = memory::state();
  const auto& open = memory::openFiles.at(static_cast<std::size_t>(f.handle()));
  auto it = s.files.find(open.name);
  return it != s.files.end() && it->second.size() == f.size() && s.stamps[open.name] == f.stamp() &&
         given == f.size();
}

streamResult startClipboard(std::uint64_t length) {
  auto& s = memory::state();
  ++s.clipboardWrites;
  if (!s.clipboardWorks) return {{}, error::noClipboard};
  if (length > s.memoryLimit) return {{}, error::noMemory};
  s.fed.clear();
  s.promised = length;
  clipboardStream c;
  // Only marks the stream as live; -1 marks it dead or finished.
  c.text = 1;
  c.length = length;
  return {c, error::none};
}

error writeClipboard(clipboardStream& c, std::string_view piece) {
  auto& s = memory::state();
  if (c.text < 0) return error::helperFailed;
  // A piece that passes the limit is refused whole: with a limit of 10 and 8 taken, 4 more add
  // nothing.
  if (s.helperTakes >= 0 && s.fed.size() + piece.size() > static_cast<std::size_t>(s.helperTakes)) {
    c.text = -1;  // it died: whatever it had goes with it
    return error::helperFailed;
  }
  // Past the promised length, as a block of that size would overflow.
  if (c.given + piece.size() > c.length) return error::helperFailed;
  s.fed += piece;
  c.given += piece.size();
  return error::none;
}

error finishClipboard(clipboardStream& c, const takenFn& taken) {
  auto& s = memory::state();
  if (c.text < 0 || c.given != c.length) return error::helperFailed;
  c.text = -1;
  // Taken in two halves, as a helper reads, before the clipboard changes.
  if (taken) {
    taken(c.length / 2);
    taken(c.length);
  }
  // The clipboard changes only after both calls of taken, which therefore still see the old text.
  s.clipboard = std::move(s.fed);
  s.fed.clear();
  return error::none;
}

void abortClipboard(clipboardStream& c) {
  auto& s = memory::state();
  c.text = -1;
  ++s.aborted;
  s.fed.clear();
}

bool inputIsTerminal() {
  return memory::state().terminal;
}

bool dropsShellWords() {
  return memory::state().shellWords;
}

std::string_view lineEnd() {
  return memory::state().lineEnd;
}

}  // namespace mdimage
