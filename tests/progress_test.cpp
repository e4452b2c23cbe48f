// The text of the line that shows how far a pass has got: what it says, and that it never
// reaches the terminal's last column, so it never wraps.
#include "progress.h"

#include <gtest/gtest.h>

#include <string>

namespace mdimage {
namespace {

TEST(Progress, TextFitsTheTerminal) {
  const struct {
    std::uint64_t done, total;
    int columns;
    const char* text;
  } cases[] = {
      {0, 1000000000, 80, "0% 0/1000 MB"},
      {370000000, 1000000000, 80, "37% 370/1000 MB"},
      {999999999, 1000000000, 80, "99% 999/1000 MB"},  // not 100% before the end
      {1000000000, 1000000000, 80, "100% 1000/1000 MB"},
      {1000000001, 1000000000, 80, "100% 1000/1000 MB"},  // a file that grew: never over
      {3100000, 30000000, 80, "10% 3.1/30.0 MB"},         // tenths under 100 MB
      {99999999, 99999999, 80, "100% 99.9/99.9 MB"},
      {100000000, 100000000, 80, "100% 100/100 MB"},
      {0, 0, 80, "100% 0.0/0.0 MB"},
      {6000000000000, 9000000000000, 80, "66% 6000000/9000000 MB"},  // no overflow
      {370000000, 1000000000, 16, "37% 370/1000 MB"},  // 15 columns and the free last one
      {370000000, 1000000000, 15, "37%"},
      {370000000, 1000000000, 4, "37%"},
      {370000000, 1000000000, 3, ""},
      {370000000, 1000000000, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progressText(c.done, c.total, c.columns), c.text)
        << c.done << " of " << c.total << " in " << c.columns;
  }
}

}  // namespace
}  // namespace mdimage
