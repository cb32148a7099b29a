// Tests of pollUntil: evaluation counts, the budget, the executor it checks on, and cancellation.
#include "adapter_core/poll_until.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <thread>

namespace adapter {
namespace {

struct Outcome {
  bool result = false;
  int evaluations = 0;
};

/// Runs pollUntil on a fresh io_context with a condition that holds from the
/// `holdsFrom`-th evaluation on (never when 0).
Outcome poll(std::int64_t timeoutMs, std::int64_t intervalMs, int holdsFrom) {
  asio::io_context io;
  Outcome outcome;
  asio::co_spawn(io,
                 pollUntil(timeoutMs, intervalMs, std::nullopt,
                           [&] { return ++outcome.evaluations == holdsFrom; }),
                 [&](std::exception_ptr, bool result) { outcome.result = result; });
  io.run();
  return outcome;
}

TEST(PollUntil, EvaluatesWithinTheBudgetOfNominalIntervals) {
  struct Case {
    std::int64_t timeoutMs, intervalMs;
    int holdsFrom;
    bool result;
    int evaluations;
  } cases[] = {
      {750, 20, 1, true, 1},  // already true: no sleep
      {0, 20, 0, false, 1},   // no budget: exactly one look
      {-5, 20, 0, false, 1},   {0, 20, 1, true, 1},
      {100, 20, 3, true, 3},    // holds on the third look
      {100, 20, 0, false, 6},   // 0, 20, ... 100 ms
      {750, 20, 0, false, 39},  // the hide wait's numbers
  };
  for (const auto& c : cases) {
    auto outcome = poll(c.timeoutMs, c.intervalMs, c.holdsFrom);
    EXPECT_EQ(outcome.result, c.result) << c.timeoutMs << "/" << c.intervalMs;
    EXPECT_EQ(outcome.evaluations, c.evaluations) << c.timeoutMs << "/" << c.intervalMs;
  }
}

TEST(PollUntil, ChecksOnTheIsolationExecutorWithoutBlockingIt) {
  asio::io_context main;
  auto guard = asio::make_work_guard(main);
  std::thread mainThread([&] { main.run(); });
  asio::thread_pool pool(1);

  std::atomic<int> offMain{0};
  std::atomic<int> evaluations{0};
  std::atomic<int> otherWorkOnMain{0};
  // While the wait sleeps, other work on the main executor still runs.
  asio::steady_timer ticker(main);
  std::atomic<bool> ticking{true};
  std::function<void()> tick = [&] {
    ++otherWorkOnMain;
    ticker.expires_after(std::chrono::milliseconds(2));
    ticker.async_wait([&](std::error_code ec) {
      if (!ec && ticking) tick();
    });
  };
  asio::post(main, tick);

  auto done = asio::co_spawn(pool,
                             pollUntil(60, 20, main.get_executor(),
                                       [&] {
                                         if (std::this_thread::get_id() != mainThread.get_id())
                                           ++offMain;
                                         return ++evaluations == 3;
                                       }),
                             asio::use_future);
  EXPECT_TRUE(done.get());
  EXPECT_EQ(evaluations.load(), 3);
  EXPECT_EQ(offMain.load(), 0);
  EXPECT_GT(otherWorkOnMain.load(), 1);
  // A tick already due when the timer is cancelled would start the next one: the flag ends it.
  ticking = false;
  asio::post(main, [&] { ticker.cancel(); });
  guard.reset();
  mainThread.join();
  pool.join();
}

TEST(PollUntil, CancellationEndsTheWaitWithOneLastLook) {
  for (bool onIsolation : {false, true}) {
    asio::io_context io;
    asio::cancellation_signal cancel;
    int evaluations = 0;
    std::optional<bool> result;
    std::optional<asio::any_io_executor> isolation;
    if (onIsolation) isolation = io.get_executor();
    // The interval is far longer than the test may run: only a cancelled sleep can end it.
    asio::co_spawn(io,
                   pollUntil(600'000, 100'000, isolation,
                             [&] {
                               if (++evaluations == 1) {
                                 asio::post(
                                     io, [&] { cancel.emit(asio::cancellation_type::terminal); });
                               }
                               return evaluations == 2;
                             }),
                   asio::bind_cancellation_slot(cancel.slot(),
                                                [&](std::exception_ptr, bool r) { result = r; }));
    io.run_for(std::chrono::seconds(10));
    ASSERT_TRUE(result.has_value()) << "the wait did not end on cancellation";
    EXPECT_TRUE(*result);
    EXPECT_EQ(evaluations, 2) << (onIsolation ? "with isolation" : "without isolation");
  }
}

}  // namespace
}  // namespace adapter
