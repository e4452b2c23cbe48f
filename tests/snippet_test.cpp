#include "snippet.h"

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decode.h"
#include "snippet_of.h"

namespace mdimage {
namespace {

TEST(MarkdownImage, KnownEncodings) {
  for (const auto& [bytes, encoding] : testing::knownEncodings) {
    EXPECT_EQ(snippetOf(bytes), "![](data:image;base64," + std::string(encoding) + ")") << bytes;
  }
}

TEST(MarkdownImage, EveryByteValue) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string text = snippetOf(all);
  EXPECT_EQ(testing::decode(text.substr(22, text.size() - 23)), all);
}

// Every length up to a few hundred: the frame, the length formula and a round trip.
TEST(MarkdownImage, EveryLengthFramesAndDecodes) {
  std::mt19937 rng(7);
  std::string bytes;
  for (std::size_t n = 0; n <= 400; ++n) {
    std::string text = snippetOf(bytes);
    ASSERT_EQ(text.size(), 23 + 4 * ((n + 2) / 3)) << n;
    ASSERT_TRUE(text.starts_with("![](data:image;base64,")) << n;
    ASSERT_TRUE(text.ends_with(")")) << n;
    std::string encoding = text.substr(22, text.size() - 23);
    ASSERT_EQ(encoding.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    ASSERT_EQ(testing::decode(encoding), bytes) << n;
    bytes += static_cast<char>(rng());
  }
}

// The length's top: 23 + 4 * (2^(w-2) - 6) is exactly SIZE_MAX for w-bit size_t, reached by
// 3 * 2^(w-2) - 18 bytes; one byte more needs another group of four and would wrap to 3.
constexpr std::size_t quarter = std::size_t{1} << (std::numeric_limits<std::size_t>::digits - 2);
constexpr std::size_t largest = 3 * quarter - 18;

TEST(SnippetSize, ExactUpToTheTopOfSizeT) {
  const std::pair<std::size_t, std::optional<std::size_t>> cases[] = {
      {0, 23},
      {1, 27},
      {3, 27},
      {4, 31},
      {largest - 1, SIZE_MAX},
      {largest, SIZE_MAX},
      {largest + 1, std::nullopt},
      {largest + 3, std::nullopt},
      {SIZE_MAX, std::nullopt},
  };
  for (auto [n, size] : cases) EXPECT_EQ(snippetSize(n), size) << n;
}

// A length that would wrap must be refused before anything is allocated or read; the bytes
// are never touched, so a short array stands in for them.
TEST(MarkdownImage, RefusesWhatItsLengthCannotHold) {
  const unsigned char few[3] = {};
  for (std::size_t n : {largest + 1, SIZE_MAX}) {
    EXPECT_THROW(markdownImage(std::span(few, n)), std::bad_alloc) << n;
  }
}

}  // namespace
}  // namespace mdimage
