/*
 * Checks against the running kernel that a short time slice passes to a thread started later, and
 * that lowering the priority restores a longer one. Parent and child thread write their readings
 * into one struct, judged after both have joined.
 */
#include "mac_adapter/platform/linux/time_slice.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "mac_adapter/platform.h"

namespace adapter {
namespace {

struct Seen {
  std::optional<std::uint64_t> afterShort, inChild, afterLowered;
  int niceBefore = 0, niceAfter = 0;
};

int currentNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

// Each step on a thread of its own, so that the test process keeps its scheduling.
TEST(TimeSlice, AnsweringThreadsAndTheirChildrenRunShortSlicesAndLongWorkGetsTheUsualOne) {
  Seen seen;
  std::thread([&seen] {
    useShortTimeSlices();
    seen.afterShort = currentThreadTimeSlice();
    std::thread([&seen] {
      seen.inChild = currentThreadTimeSlice();
      // Read before lowering, not assumed to be 0: the thread inherits whatever nice value the
      // test process runs with.
      seen.niceBefore = currentNice();
      lowerCurrentThreadPriority();
      seen.afterLowered = currentThreadTimeSlice();
      seen.niceAfter = currentNice();
    }).join();
  }).join();
  if (!seen.afterShort || *seen.afterShort == 0) {
    GTEST_SKIP() << "this kernel keeps no time slice of a thread's own (before Linux 6.6)";
  }
  EXPECT_EQ(seen.afterShort, shortestTimeSliceNanoseconds);
  EXPECT_EQ(seen.inChild, shortestTimeSliceNanoseconds);
  ASSERT_TRUE(seen.afterLowered.has_value());
  EXPECT_GT(*seen.afterLowered, shortestTimeSliceNanoseconds);
  // The cap counts from a nice value of 10 up: 0 becomes 10, but 15 becomes 19, not 25.
  EXPECT_EQ(seen.niceAfter, std::min(seen.niceBefore + 10, 19));
}

}  // namespace
}  // namespace adapter
