// An in-memory stand-in for the system, for tests of the prompt loop: scripted input, a table
// of files (which a test can change at a chosen point of a read), a clipboard stream that can
// be told to fail and holds to the length it was promised, and a record of every line written.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform.h"

namespace mdimage::memory {

// Something that happens to a file once this many of its bytes have been read in one pass.
struct event {
  std::size_t after;
  std::function<void()> happen;
};

struct system {
  std::deque<inputResult> reads;      // one entry per read; closed once they run out
  std::deque<std::string> readBytes;  // the bytes of each read, in step with `reads`
  std::map<std::string, std::string> files;
  std::map<std::string, std::int64_t> stamps;  // modification times; 0 when not set
  std::map<std::string, event> events;         // by file name; each happens once
  std::set<std::string> folders;
  std::set<std::string> locked;    // exist, but may not be opened
  std::size_t readMost = 1 << 20;  // bytes one read of a file gives at most
  bool shellWords = true;
  bool terminal = false;  // standard input is a terminal
  std::string lineEnd = "\n";
  bool clipboardWorks = true;
  long helperTakes = -1;                   // bytes the helper takes before it dies; -1 for no limit
  std::uint64_t memoryLimit = UINT64_MAX;  // the longest text a stream can be started for
  std::uint64_t promised = 0;              // the length the last stream was started with
  std::string clipboard;
  std::string fed;                  // what the running helper was given so far
  int clipboardWrites = 0;          // streams tried (helpers started), taken or not
  int aborted = 0;                  // helpers ended before the end of their input
  std::vector<std::string> writes;  // each write to standard output, whole (lines and status)
  int columns = 0;                  // the terminal's width; 0 for a pipe
  std::string endingText;           // what a signal would write on its way
  bool quiet = false;               // typed keys kept off the screen
  std::vector<std::string> opened;  // every path asked for, in order
  int openNow = 0;                  // files open at this moment
  int outputBudget = -1;            // writes left before output fails; -1 for no limit
};

// Returns the system the in-memory platform serves; tests reset it between cases.
system& state();

// Queues one read of standard input that yields these bytes.
void feed(std::string bytes);

// Queues one read that ends with nothing, as an end-of-input key at a console does.
void endOnce();

}  // namespace mdimage::memory
