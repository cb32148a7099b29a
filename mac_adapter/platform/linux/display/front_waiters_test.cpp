// FrontWaiters: callbacks posted once the naming is no longer pending, or at their deadline.
#include "mac_adapter/platform/linux/display/front_waiters.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <string>

namespace adapter {
namespace {

using namespace std::chrono_literals;

TEST(FrontWaitersTest, ReleasedWhenNotPendingAndPostedNotCalledInPlace) {
  asio::io_context context;
  FrontWaiters waiters([] { FAIL() << "no deadline passes"; });
  std::string calls;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  waiters.add(context.get_executor(), deadline, [&] { calls += "a"; });
  waiters.add(context.get_executor(), deadline, [&] { calls += "b"; });
  // Both deadlines are 60 s away, so a pending release keeps both callbacks.
  waiters.release(true);
  EXPECT_FALSE(waiters.empty());
  waiters.release(false);
  EXPECT_TRUE(waiters.empty());
  // release() has only posted the callbacks; they need the context to run.
  EXPECT_EQ(calls, "");
  // Both timers were cancelled, so their handlers get an error and skip the callback that would
  // fail the test.
  context.run_for(1s);
  EXPECT_EQ(calls, "ab");
}

TEST(FrontWaitersTest, APendingNamingLetsOnlyThosePastTheirDeadlineGo) {
  asio::io_context context;
  int deadlines = 0;
  std::string calls;
  FrontWaiters* self = nullptr;
  FrontWaiters waiters([&] {
    ++deadlines;
    // Reached through a pointer because the callback is built before the object it releases; it is
    // set before the context runs any timer. At 20 ms the first deadline has passed, while the 60
    // s one is kept.
    self->release(true);
  });
  self = &waiters;
  const auto now = std::chrono::steady_clock::now();
  waiters.add(context.get_executor(), now + 20ms, [&] { calls += "soon"; });
  waiters.add(context.get_executor(), now + 60s, [&] { calls += "late"; });
  context.run_for(500ms);
  EXPECT_EQ(deadlines, 1);
  EXPECT_EQ(calls, "soon");
  EXPECT_FALSE(waiters.empty());
}

TEST(FrontWaitersTest, ATimerThatFiresAfterTheWaitersAreGoneCallsNothing) {
  asio::io_context context;
  bool called = false;
  {
    // The inner scope destroys the waiters before the context runs. The timer's handler still runs
    // then, but finds its weak pointer expired or an error, and leaves the destroyed object alone.
    FrontWaiters waiters([&] { called = true; });
    waiters.add(context.get_executor(), std::chrono::steady_clock::now(), [&] { called = true; });
  }
  context.run_for(200ms);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace adapter
