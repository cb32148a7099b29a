// Tests of the Mac's thread rules on Linux: the main loop's thread and the threads' stacks.
#include "mac_adapter/platform/linux/linux_main_loop.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <asio/post.hpp>
#include <future>
#include <thread>

#include "mac_adapter/main_thread_testing.h"
#include "mac_adapter/platform.h"
#include "mac_adapter/platform/linux/sanitizer_build.h"

namespace adapter {
namespace {

TEST(LinuxMainLoop, OnlyTheProcessMainThreadIsTheMainThread) {
  LinuxMainLoop loop;
  EXPECT_FALSE(loop.isMainThread()) << "the tests run beside the main thread";
  bool onMain = false;
  testing::runOnMainThread([&] { onMain = loop.isMainThread(); }).get();
  EXPECT_TRUE(onMain);

  // Work posted to the loop runs on the main thread, as on a Mac's main queue.
  testing::MainLoopOnMainThread running(loop);
  std::promise<bool> posted;
  asio::post(loop.executor(), [&] { posted.set_value(loop.isMainThread()); });
  EXPECT_TRUE(posted.get_future().get());
}

TEST(LinuxMainLoopDeathTest, RunOnAnotherThreadStopsTheProcessSayingWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        LinuxMainLoop loop;
        std::thread elsewhere([&] { loop.run(); });
        elsewhere.join();
      },
      "the main loop runs only on the process's main thread");
}

TEST(SecondaryThreadStack, ThreadsStartedWithoutASizeGetAMacsStack) {
  if (threadSanitizerBuild) GTEST_SKIP() << "ThreadSanitizer's per-thread state needs more stack";
  std::size_t size = 0;
  std::thread([&] {
    pthread_attr_t attributes;
    ASSERT_EQ(::pthread_getattr_np(::pthread_self(), &attributes), 0);
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
  }).join();
  EXPECT_EQ(size, secondaryThreadStackBytes);
}

}  // namespace
}  // namespace adapter
