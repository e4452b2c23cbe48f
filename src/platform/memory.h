// An in-memory stand-in for the system, for tests of the prompt loop: scripted input, a table
// of files, a clipboard that can be told to fail, and a record of every line written.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform.h"

namespace mdimage::memory {

struct system {
  std::deque<inputResult> reads;      // one entry per read; closed once they run out
  std::deque<std::string> readBytes;  // the bytes of each read, in step with `reads`
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  std::set<std::string> locked;  // exist, but may not be opened
  bool shellWords = true;
  std::string lineEnd = "\n";
  bool clipboardWorks = true;
  std::string clipboard;
  int clipboardWrites = 0;          // hand-offs tried, taken or not
  std::vector<std::string> writes;  // each write to standard output, whole
  std::vector<std::string> opened;  // every path asked for, in order
  int outputBudget = -1;            // writes left before output fails; -1 for no limit
};

// Returns the system the in-memory platform serves; tests reset it between cases.
system& state();

// Queues one read of standard input that yields these bytes.
void feed(std::string bytes);

// Queues one read that ends with nothing, as an end-of-input key at a console does.
void endOnce();

}  // namespace mdimage::memory
