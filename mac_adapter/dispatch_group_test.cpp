// Tests of DispatchGroup: the completion action runs once, on its executor, when work is done.
#include "mac_adapter/dispatch_group.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <thread>
#include <vector>

namespace adapter {
namespace {

// Drives the group with a local io_context, so a posted action runs only when the test polls or
// runs it. That separates posting from running and lets the tests count runs and see which thread
// ran them.
TEST(DispatchGroup, ActionRunsOnceWhenTheLastWorkLeaves) {
  asio::io_context io;
  DispatchGroup group;
  int runs = 0;
  group.enter();
  group.enter();
  group.notify(io.get_executor(), [&] { ++runs; });
  group.leave();
  // poll leaves a context without work stopped; without restart, the next poll would run nothing.
  io.restart();
  io.poll();
  EXPECT_EQ(runs, 0);
  group.leave();
  io.restart();
  io.poll();
  EXPECT_EQ(runs, 1);
  group.enter();
  group.leave();
  io.restart();
  io.poll();
  EXPECT_EQ(runs, 1) << "the action is not kept for later rounds";
}

TEST(DispatchGroup, EmptyGroupRunsTheActionAtOnceOnItsExecutor) {
  asio::io_context io;
  DispatchGroup group;
  std::thread::id ranOn;
  group.notify(io.get_executor(), [&] { ranOn = std::this_thread::get_id(); });
  std::thread runner([&] { io.run(); });
  runner.join();
  // A default id would mean the action never ran.
  EXPECT_NE(ranOn, std::thread::id());
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(DispatchGroup, ManyThreadsLeavingRunTheActionExactlyOnce) {
  asio::io_context io;
  DispatchGroup group;
  // A plain int is enough: the action runs on this thread, in io.run below.
  int runs = 0;
  constexpr int workers = 8, each = 1000;
  for (int i = 0; i < workers * each; ++i) group.enter();
  group.notify(io.get_executor(), [&] { ++runs; });
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < each; ++i) group.leave();
    });
  }
  for (auto& thread : threads) thread.join();
  // run returns once the queue is empty, so a second posted action would be counted too.
  io.run();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace adapter
