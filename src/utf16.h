// UTF-16 helpers for the Windows console and clipboard, kept portable so they can be tested and
// fuzzed anywhere: console units to UTF-8, and ASCII widened to UTF-16.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mdimage {

// Turns the UTF-16 units a console read gives into UTF-8, across reads: a surrogate pair split
// between two reads comes out whole, a lone surrogate becomes U+FFFD, and Ctrl+Z (U+001A) at
// the start of a line is an end-of-input key whose line is dropped.
class consoleDecoder {
 public:
  // Appends the UTF-8 of units to out, stopping just after an end-of-input key; returns how many
  // units it used. ended() then tells whether it stopped for the key.
  std::size_t feed(std::u16string_view units, std::string& out);

  // Returns whether the last feed stopped at an end-of-input key, and forgets it.
  bool ended();

  // Appends what is still held back (a high surrogate with no partner yet) as U+FFFD.
  void flush(std::string& out);

 private:
  char16_t high_ = 0;      // a high surrogate waiting for its low half
  bool lineStart_ = true;  // the next unit starts a line
  bool skipping_ = false;  // dropping the rest of an end-of-input line
  bool ended_ = false;
};

// Appends the UTF-8 form of one code point to out.
void appendUtf8(char32_t c, std::string& out);

// Widens n ASCII bytes to UTF-16 units; returns how many it widened before a non-ASCII byte.
std::size_t widenAscii(const char* in, std::size_t n, char16_t* out);

}  // namespace mdimage
