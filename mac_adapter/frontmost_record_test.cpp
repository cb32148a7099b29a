// Tests of the frontmost record's time stamp rounding.
#include "mac_adapter/frontmost_record.h"

#include <gtest/gtest.h>

namespace adapter {
namespace {

TEST(FrontmostAppRecord, MillisecondsRoundHalfAwayFromZero) {
  struct Case {
    double seconds;
    std::int64_t ms;
  } cases[] = {{0.0625, 63}, {1048576.0625, 1048576063}, {0.06249, 62}, {0.0624, 62}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(millisecondsSince1970(c.seconds), c.ms) << c.seconds;
}

}  // namespace
}  // namespace adapter
