/*
 * Turns UTF-16 console input into UTF-8 one unit at a time, and widens ASCII to UTF-16, 16 bytes
 * at a time on x86-64. A consoleDecoder carries a waiting high surrogate and its place in the line
 * from one feed to the next, so reads must come in order, with flush after the last.
 */
#include "utf16.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace mdimage {

namespace {

constexpr char32_t replacement = 0xFFFD;
constexpr char16_t endKey = 0x1A;

bool isHigh(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t consoleDecoder::feed(std::u16string_view units, std::string& out) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (skipping_) {
      if (u == u'\n') {
        skipping_ = false;
        lineStart_ = true;
      }
      continue;
    }
    if (high_ != 0) {
      if (isLow(u)) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        appendUtf8(0x10000 + ((char32_t{high_} - 0xD800) << 10) + (u - 0xDC00), out);
        high_ = 0;
        lineStart_ = false;
        continue;
      }
      // The waiting half has no partner. The unit that showed this is not used up: it goes on to
      // be judged below by itself.
      appendUtf8(replacement, out);
      high_ = 0;
    }
    if (u == endKey && lineStart_) {
      // This outlives the return: the next feed drops units up to and including the newline, in
      // whichever read that comes.
      skipping_ = true;
      ended_ = true;
      return i + 1;
    }
    lineStart_ = u == u'\n';
    if (isHigh(u))
      high_ = u;
    else
      appendUtf8(isLow(u) ? replacement : char32_t{u}, out);
  }
  return units.size();
}

bool consoleDecoder::ended() {
  bool was = ended_;
  ended_ = false;
  return was;
}

void consoleDecoder::flush(std::string& out) {
  if (high_ != 0) appendUtf8(replacement, out);
  high_ = 0;
}

std::size_t widenAscii(const char* in, std::size_t n, char16_t* out) {
  std::size_t i = 0;
#if defined(__x86_64__) || defined(_M_X64)
  const __m128i zero = _mm_setzero_si128();
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Nothing of this block is stored yet; the loop below widens it up to the exact non-ASCII
    // byte, which keeps the returned count right.
    if (_mm_movemask_epi8(v) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) break;
    out[i] = c;
  }
  return i;
}

}  // namespace mdimage
