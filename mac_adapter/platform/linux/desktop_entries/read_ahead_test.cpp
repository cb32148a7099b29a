// Tests of forEachReadAhead: every item finished in order after its preparation, never more
// than the bound prepared ahead, and an exception from a finish ending the threads.
#include "mac_adapter/platform/linux/desktop_entries/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace adapter {
namespace {

TEST(ReadAhead, FinishesInOrderEachAfterItsPreparationWithinTheBound) {
  struct Case {
    std::size_t count, threads, ahead;
  };
  for (const Case& c : {Case{0, 4, 8}, Case{1, 4, 8}, Case{200, 0, 8}, Case{200, 1, 8},
                        Case{200, 4, 1}, Case{200, 4, 5}, Case{200, 16, 64}, Case{3, 8, 2}}) {
    SCOPED_TRACE(testing::Message()
                 << c.count << " items, " << c.threads << " threads, " << c.ahead << " ahead");
    std::vector<std::atomic<int>> prepared(c.count);
    std::atomic<std::size_t> finished{0}, mostAhead{0}, preparedCount{0};
    std::vector<std::size_t> order;
    std::mutex threadsMutex;
    std::vector<std::thread::id> threads;
    forEachReadAhead(
        c.count, c.threads, c.ahead,
        [&](std::size_t i) {
          // Started at most `ahead` beyond the last item finished (none ahead without threads).
          const std::size_t beyond = i + 1 - finished.load();
          std::size_t seen = mostAhead.load();
          while (beyond > seen && !mostAhead.compare_exchange_weak(seen, beyond)) {
          }
          ++prepared[i];
          ++preparedCount;
          std::lock_guard lock(threadsMutex);
          threads.push_back(std::this_thread::get_id());
        },
        [&](std::size_t i) {
          EXPECT_EQ(prepared[i].load(), 1) << "item " << i;
          order.push_back(i);
          finished = i + 1;
        });
    ASSERT_EQ(order.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(preparedCount.load(), c.count);
    EXPECT_LE(mostAhead.load(), c.threads < 2 ? 1 : c.ahead);
    if (c.threads < 2) {
      for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    }
  }
}

TEST(ReadAhead, AnExceptionFromAFinishEndsTheThreadsAndReachesTheCaller) {
  std::atomic<std::size_t> prepared{0};
  EXPECT_THROW(forEachReadAhead(
                   1000, 4, 8, [&](std::size_t) { ++prepared; },
                   [&](std::size_t i) {
                     if (i == 10) throw std::runtime_error("no room");
                   }),
               std::runtime_error);
  // The threads have ended: nothing is prepared after the call, and little beyond the bound.
  const std::size_t after = prepared.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(prepared.load(), after);
  EXPECT_LE(after, 11u + 8u);
}

}  // namespace
}  // namespace adapter
