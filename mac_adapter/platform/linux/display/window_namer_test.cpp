// Tests of WindowNamer: namings worked out away from the caller, kept, and never held up by a
// process whose files do not answer.
#include "mac_adapter/platform/linux/display/window_namer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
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
  return WindowNamingKey{pid, 1, "instance", std::move(className), std::nullopt, std::nullopt};
}

/// A process-facts reader whose processes `hanging` (13 unless told) do not answer until
/// released.
struct HangingFacts {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> reads{0};
  std::set<std::int32_t> hanging{13};
  std::map<std::int32_t, int> readsOf;

  WindowNamer::ProcessFacts reader() {
    return [this](std::int32_t pid) {
      ++reads;
      {
        std::lock_guard lock(mutex);
        ++readsOf[pid];
      }
      WindowApplicationFacts facts;
      if (hanging.contains(pid)) {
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

// Processes whose files hang hold their workers, but no longer than a second counts: others
// start in their place, up to a fixed number of threads, and the other windows of a stalled
// process wait for it rather than hold more workers.
TEST(WindowNamerTest, StalledProcessesAreReplacedUpToTheCap) {
  const auto catalog = std::make_shared<const DesktopEntryCatalog>(
      std::vector<DesktopApplicationRef>{application("app", "program-100")});
  HangingFacts facts;
  facts.hanging.clear();
  for (std::int32_t pid = 1; pid <= WindowNamer::maxThreads + 2; ++pid) facts.hanging.insert(pid);
  {
    WindowNamer namer([&] { return catalog; }, nullptr, facts.reader());
    // As many stalled processes as workers, each with two windows; then an ordinary one.
    for (std::int32_t pid = 1; pid <= WindowNamer::maxWorkers; ++pid) {
      EXPECT_EQ(namer.known(key(pid, "First")), std::nullopt);
      EXPECT_EQ(namer.known(key(pid, "Second")), std::nullopt);
    }
    const auto ordinary = namer.waitFor(key(100, "Window"), std::chrono::steady_clock::now() + 20s);
    ASSERT_TRUE(ordinary) << "starved by the stalled processes";
    ASSERT_NE(ordinary->entry, nullptr);
    EXPECT_EQ(ordinary->entry->id, "app");

    // More stalled processes than threads: the namer stops at its cap.
    for (std::int32_t pid = WindowNamer::maxWorkers + 1; pid <= WindowNamer::maxThreads + 2;
         ++pid) {
      namer.known(key(pid, "Window"));
    }
    // Each stall frees a place a second later; the ordinary process was read once too.
    const auto settled = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < settled &&
           facts.reads.load() < WindowNamer::maxThreads + 1) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(2 * WindowNamer::stallAfter);
    EXPECT_EQ(facts.reads.load(), WindowNamer::maxThreads + 1);
    std::lock_guard lock(facts.mutex);
    for (const auto& [pid, reads] : facts.readsOf) EXPECT_EQ(reads, 1) << pid;
  }
  facts.releaseAll();
  std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace adapter
