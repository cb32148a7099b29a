// Tests of ForeignPaths: deadlines, paths late at once while one is held, and the thread bound.
#include "mac_adapter/platform/linux/foreign_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "mac_adapter/platform/linux/stalled_root_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// A gate look-ups wait at until it is opened.
class Gate {
 public:
  // The predicate is checked before sleeping and after every wake-up, so a gate already opened
  // lets the caller straight through and a spurious wake-up does not.
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    // More than one held look-up can be waiting, so all are woken. Nothing sets the flag back, so
    // the gate stays open for later callers.
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

struct Recorded {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink keeps a pointer to this object, so a Recorded has to outlive the ForeignPaths it is
  // given to. The tests declare it first, which destroys it last.
  ForeignPaths::Diagnostics sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return lines.size();
  }
};

TEST(ForeignPaths, AnswersWhatTheFileSystemAnswers) {
  testing::TemporaryDirectory dir;
  const std::string file = dir.path() + "/present";
  testing::writeFile(file, "four");
  Recorded diagnostics;
  ForeignPaths paths(diagnostics.sink());
  // Starts as true so that the check below proves the call cleared it.
  bool late = true;
  const auto status = paths.status(file, &late);
  ASSERT_TRUE(status);
  EXPECT_FALSE(late);
  EXPECT_EQ(status->st_size, 4);
  // A missing file and a late one both give no status; only the flag tells them apart.
  EXPECT_FALSE(paths.status(dir.path() + "/absent", &late));
  EXPECT_FALSE(late) << "missing is an answer";
  struct stat opened {};
  const int fd = paths.open(file, O_RDONLY, &opened, &late);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(late);
  EXPECT_EQ(opened.st_ino, status->st_ino);
  // The caller passed plain O_RDONLY, so the close-on-exec flag has to come from open() itself.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  EXPECT_EQ(diagnostics.count(), 0u);
}

TEST(ForeignPaths, APathThatNeverAnswersIsLateOnceAndItsFolderAtOnceUntilItAnswers) {
  testing::TemporaryDirectory dir;
  testing::writeFile(dir.path() + "/elsewhere", "");
  Recorded diagnostics;
  ForeignPaths paths(diagnostics.sink(), {.deadline = 200ms, .threads = 4});
  // Held by pointer so that the test can end the stall midway by destroying it.
  auto root = std::make_unique<testing::StalledRoot>();
  if (!root->skipReason().empty()) GTEST_SKIP() << root->skipReason();
  const std::string stalled = root->path();

  bool late = false;
  auto started = Clock::now();
  EXPECT_FALSE(paths.status(stalled, &late));
  EXPECT_TRUE(late);
  EXPECT_GE(Clock::now() - started, 200ms);
  EXPECT_EQ(diagnostics.count(), 1u);
  EXPECT_NE(diagnostics.lines[0].find(stalled), std::string::npos) << diagnostics.lines[0];
  // Taken after the first stall, as the baseline that the repeated look-ups must not exceed.
  const std::size_t threads = paths.threadCount();

  // Asked again, and for what lies below it or beside it: late at once, on no new thread.
  started = Clock::now();
  // The three cases are the stalled path itself, a path below it, and a sibling that shares only
  // its parent folder.
  for (const std::string& path : {stalled, stalled + "/below", stalled + "-beside"}) {
    late = false;
    EXPECT_EQ(paths.open(path, O_RDONLY, nullptr, &late), -1);
    EXPECT_TRUE(late) << path;
  }
  // The limit for all three together is shorter than one 200 ms deadline, so not even one of them
  // can have waited it out.
  EXPECT_LT(Clock::now() - started, 150ms);
  EXPECT_EQ(paths.threadCount(), threads);
  EXPECT_EQ(diagnostics.count(), 1u);

  // A run of several goes on past the one that does not answer.
  const std::vector<std::string> run{dir.path() + "/elsewhere", stalled, dir.path()};
  std::vector<bool> lateness;
  const auto statuses = paths.statuses(run, &lateness);
  // One flag for each path, in the order asked: the stalled one in the middle spoils neither
  // neighbour.
  EXPECT_EQ(lateness, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(statuses[0] && statuses[2]);

  // Once the file system answers (here: goes away), the path is looked at afresh.
  root.reset();
  const auto until = Clock::now() + 10s;
  // The held look-up ends some time after the reset, so this polls every 20 ms for up to 10 s.
  // Only the flag matters here: a path that is now missing still counts as answered. The comma
  // expression sleeps and then yields true, so it never ends the loop itself.
  do {
    paths.status(stalled, &late);
  } while (late && Clock::now() < until && (std::this_thread::sleep_for(20ms), true));
  EXPECT_FALSE(late);
}

TEST(ForeignPaths, HeldThreadsAreBoundedAndLaterLookUpsAreLateAtOnce) {
  Recorded diagnostics;
  ForeignPaths paths(diagnostics.sink(), {.deadline = 1s, .threads = 2});
  const auto gate = std::make_shared<Gate>();
  // Looks up one path with a function that blocks on the gate, and returns whether it was answered
  // in time. The function holds its own share of the gate, because a blocked thread goes on using
  // it after lookAtEach has returned.
  const auto held = [&](const std::string& path) -> bool {
    return paths.lookAtEach({path}, [gate](std::size_t) { gate->wait(); })[0];
  };
  auto started = Clock::now();
  EXPECT_FALSE(held("/one/a"));
  EXPECT_GE(Clock::now() - started, 1s);
  started = Clock::now();
  EXPECT_FALSE(held("/two/b"));
  // A tenth of the 1 s deadline is about 100 ms, so 900 ms leaves slack for a busy machine and
  // still rules out a full wait.
  EXPECT_LT(Clock::now() - started, 900ms) << "a tenth of the deadline while one is held";
  EXPECT_EQ(paths.threadCount(), 2u);
  started = Clock::now();
  // Both threads are now blocked, so these three have none to run on. Waiting the full deadline
  // for each would take 3 s.
  for (const char* path : {"/three/c", "/four/d", "/five/e"}) EXPECT_FALSE(held(path));
  EXPECT_LT(Clock::now() - started, 900ms) << "no thread is free: nothing to wait for";
  EXPECT_EQ(paths.threadCount(), 2u);
  EXPECT_EQ(diagnostics.count(), 3u) << "two held, then one for the bound";

  gate->open();
  const auto until = Clock::now() + 10s;
  bool answered = false;
  // Opening the gate only wakes the blocked threads; until one has finished, a look-up can still
  // be late, so it is tried again.
  while (!answered && Clock::now() < until) {
    answered = paths.lookAtEach({"/one/a"}, [](std::size_t) {})[0];
    if (!answered) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(answered);
  EXPECT_LE(paths.threadCount(), 2u);
}

}  // namespace
}  // namespace adapter
