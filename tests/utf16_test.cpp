/*
 * Feeds UTF-16 console reads to one consoleDecoder and compares the UTF-8 that comes out, then
 * checks widenAscii on its own. The decoder keeps state between reads, so the same text is also
 * cut at different places and must give the same bytes. Flushing comes last, once no more units
 * can arrive.
 */
#include "utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mdimage {
namespace {

struct decodeCase {
  const char* name;
  std::vector<std::u16string> reads;
  std::string bytes;  // everything decoded, with "|" where an end-of-input key ended a read
};

std::string decodeAll(const std::vector<std::u16string>& reads) {
  consoleDecoder dec;
  std::string out;
  for (std::u16string_view units : reads) {
    // A feed may stop before the read ends, as after an end key's line, so the rest is fed again;
    // a feed that took nothing would loop forever.
    while (!units.empty()) {
      units.remove_prefix(dec.feed(units, out));
      if (dec.ended()) out += '|';
    }
  }
  // A high surrogate still waiting for its partner comes out here as U+FFFD.
  dec.flush(out);
  return out;
}

TEST(ConsoleDecoder, TurnsConsoleUnitsIntoUtf8) {
  // An end key counts only at the start of a line, and the rest of its line is dropped. With two
  // highs, D83D D83D DE00, the first becomes U+FFFD and the second still pairs.
  const decodeCase cases[] = {
      {"ascii line", {u"C:\\a b.png\r\n"}, "C:\\a b.png\r\n"},
      {"chinese", {u"图片\r\n"}, "图片\r\n"},
      {"pair in one read", {u"\U0001F600\n"}, "\U0001F600\n"},
      {"pair split over reads",
       {std::u16string(1, char16_t(0xD83D)), std::u16string(1, char16_t(0xDE00)) + u"\n"},
       "\U0001F600\n"},
      {"lone high then text",
       {std::u16string{char16_t(0xD83D), u'a'}},
       "\xEF\xBF\xBD"
       "a"},
      {"lone high at the end", {std::u16string{u'a', char16_t(0xD83D)}}, "a\xEF\xBF\xBD"},
      {"lone low", {std::u16string{char16_t(0xDE00), u'\n'}}, "\xEF\xBF\xBD\n"},
      {"two highs",
       {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}},
       "\xEF\xBF\xBD\U0001F600"},
      {"end key alone", {u"\x1a\r\n"}, "|"},
      {"end key after a line", {u"a\r\n\x1a\r\nb\r\n"}, "a\r\n|b\r\n"},
      {"end key line dropped across reads",
       {u"\x1a"
        u"xy",
        u"z\r\nb\n"},
       "|b\n"},
      {"end key inside a line is text", {u"a\x1a\r\n"}, "a\x1a\r\n"},
      {"two end keys", {u"\x1a\r\n", u"\x1a\r\n"}, "||"},
      {"three-byte and two-byte forms",
       {u"\u00e9\u0800\uffff"},
       "\xC3\xA9\xE0\xA0\x80\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeAll(c.reads), c.bytes) << c.name;
}

TEST(ConsoleDecoder, SameBytesWhateverTheReadSizes) {
  const std::u16string text = u"D:\\照片\\\U0001F600 x.png\r\n\x1a\r\nnext\r\n";
  const std::string whole = decodeAll({text});
  // Only size 1 splits the surrogate pair, which sits at units 6 and 7.
  for (std::size_t size = 1; size <= 5; ++size) {
    std::vector<std::u16string> reads;
    for (std::size_t i = 0; i < text.size(); i += size) reads.push_back(text.substr(i, size));
    EXPECT_EQ(decodeAll(reads), whole) << size;
  }
  // Without this, results that were equally wrong would pass.
  EXPECT_EQ(whole, "D:\\照片\\\U0001F600 x.png\r\n|next\r\n");
}

TEST(WidenAscii, WidensUpToTheFirstNonAsciiByte) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>(' ' + i % 95);
  for (std::size_t n = 0; n <= text.size(); n += 7) {
    // The extra last unit must keep its '#', which shows that nothing past n was written.
    std::vector<char16_t> out(n + 1, u'#');
    ASSERT_EQ(widenAscii(text.data(), n, out.data()), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], static_cast<char16_t>(text[i])) << i;
    ASSERT_EQ(out[n], u'#') << "wrote past the end";
  }
  // The result is the index of the first non-ASCII byte, here also just around 16.
  for (std::size_t at : {0, 5, 15, 16, 17, 40}) {
    std::string mixed(64, 'a');
    mixed[at] = '\xe5';
    std::vector<char16_t> out(64);
    EXPECT_EQ(widenAscii(mixed.data(), mixed.size(), out.data()), at);
  }
}

}  // namespace
}  // namespace mdimage
