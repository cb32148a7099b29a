// MacMainLoop: the main loop on macOS: the main dispatch queue, served by the main run loop.
#pragma once

#include <atomic>
#include <memory>

#include "mac_adapter/main_loop.h"
#include "mac_adapter/queue_executor.h"

namespace adapter {

/// The main dispatch queue as the main thread's executor, and the main NSRunLoop, which
/// serves that queue, the main operation queue (activation notifications) and AppKit's own
/// sources on the main thread. AppKit updates application state only while it spins. Made
/// on the process's main thread.
class MacMainLoop final : public MainLoop, private WorkQueue {
 public:
  asio::any_io_executor executor() override;
  bool isMainThread() const override;
  void runAt(Clock::time_point deadline, std::function<void()> action) override;
  void run() override;
  void stop() override;

 private:
  void enqueue(std::function<void()> work) override;

  // Shared with the queued work, which may outlive the loop on the main queue.
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace adapter
