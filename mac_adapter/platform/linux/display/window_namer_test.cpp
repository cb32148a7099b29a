// Tests of WindowNamer: namings worked out away from the caller, kept, and never held up by a
// process whose files do not answer.
#include "mac_adapter/platform/linux/display/window_namer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace adapter {
namespace {

using namespace std::chrono_literals;

DesktopApplicationRef application(std::string id, std::string exec) {
  DesktopEntry entry;
  entry.type = "Application";
  entry.name = id + " name";
  entry.exec = std::move(exec);
  return std::make_shared<DesktopApplication>(
      DesktopApplication{id, "/apps/" + id + ".desktop", std::move(entry)});
}

WindowNamingKey key(std::int32_t pid, std::string className) {
  return WindowNamingKey{pid, 1, "instance", std::move(className), std::nullopt};
}

/// A process-facts reader whose process 13 does not answer until released.
struct HangingFacts {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> reads{0};

  WindowNamer::ProcessFacts reader() {
    return [this](std::int32_t pid) {
      ++reads;
      WindowApplicationFacts facts;
      if (pid == 13) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
      }
      facts.executable = "/usr/bin/program-" + std::to_string(pid);
      return facts;
    };
  }
  void releaseAll() {
    std::lock_guard lock(mutex);
    release = true;
    released.notify_all();
  }
};

TEST(WindowNamerTest, NamesAwayFromTheCallerAndKeepsWhatItFound) {
  const auto catalog =
      std::make_shared<const DesktopEntryCatalog>(std::vector<DesktopApplicationRef>{
          application("by-class", "other"), application("by-program", "program-2 %U")});
  std::atomic<int> named{0};
  HangingFacts facts;
  WindowNamer namer([&] { return catalog; }, [&] { ++named; }, facts.reader());

  // Process 13 does not answer yet: unknown, and read once however often it is asked.
  EXPECT_EQ(namer.known(key(13, "By-Class")), std::nullopt);
  for (int i = 0; i < 500 && facts.reads.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(namer.known(key(13, "By-Class")), std::nullopt);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(facts.reads.load(), 1);
  facts.releaseAll();

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  const auto byClass = namer.waitFor(key(13, "By-Class"), deadline);
  ASSERT_TRUE(byClass);
  ASSERT_NE(byClass->entry, nullptr);
  EXPECT_EQ(byClass->entry->id, "by-class");
  const auto byProgram = namer.waitFor(key(2, "Window"), deadline);
  ASSERT_TRUE(byProgram && byProgram->entry);
  EXPECT_EQ(byProgram->entry->id, "by-program");
  const auto none = namer.waitFor(key(3, "Stranger"), deadline);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->entry, nullptr);
  // Told after each naming is kept.
  for (int i = 0; i < 500 && named.load() < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(named.load(), 3);

  // Known now: given at once.
  const auto again = namer.known(key(13, "By-Class"));
  ASSERT_TRUE(again && again->entry);
  EXPECT_EQ(again->entry->id, "by-class");
}

TEST(WindowNamerTest, AProcessWhoseFilesHangHoldsNoOtherNaming) {
  const auto catalog = std::make_shared<const DesktopEntryCatalog>(
      std::vector<DesktopApplicationRef>{application("app", "program-20")});
  HangingFacts facts;
  {
    WindowNamer namer([&] { return catalog; }, nullptr, facts.reader());
    EXPECT_EQ(namer.known(key(13, "Stalled")), std::nullopt);
    // More windows than workers, all named while the first one hangs.
    for (std::int32_t pid = 20; pid < 20 + 2 * WindowNamer::maxWorkers; ++pid) {
      const auto naming = namer.waitFor(key(pid, "Other"), std::chrono::steady_clock::now() + 10s);
      ASSERT_TRUE(naming) << pid;
      EXPECT_EQ(naming->entry != nullptr, pid == 20) << pid;
    }
    EXPECT_EQ(namer.known(key(13, "Stalled")), std::nullopt);
    // Waiting for it gives up once it has been asked for longer than the patience.
    const auto start = std::chrono::steady_clock::now();
    namer.awaitNamings({key(13, "Stalled"), key(20, "Other")}, start + 10s, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Destroyed while its worker still hangs.
  }
  facts.releaseAll();
  std::this_thread::sleep_for(50ms);  // the released worker finishes with nothing to call
}

}  // namespace
}  // namespace adapter
