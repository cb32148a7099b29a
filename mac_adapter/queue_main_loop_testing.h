// QueueMainLoop: a test-only main loop that is no io_context: one thread draining a queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "mac_adapter/main_loop.h"
#include "mac_adapter/queue_executor.h"

namespace adapter::testing {

/// A main loop built the way a platform's main queue is (a queue of functions behind a
/// QueueExecutor), to show that the program does not depend on the main loop being an
/// io_context.
class QueueMainLoop : public MainLoop, private WorkQueue {
 public:
  QueueMainLoop();

  asio::any_io_executor executor() override;
  bool isMainThread() const override;
  void runAt(Clock::time_point deadline, std::function<void()> action) override;
  void run() override;
  void stop() override;

 private:
  void enqueue(std::function<void()> work) override;

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> ready_;
  std::multimap<Clock::time_point, std::function<void()>> timed_;
  bool stopped_ = false;
  std::atomic<std::thread::id> owner_;
};

}  // namespace adapter::testing
