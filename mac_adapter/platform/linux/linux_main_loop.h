// LinuxMainLoop: the main loop on Linux, an asio::io_context run by the main thread.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <optional>
#include <thread>

#include "mac_adapter/main_loop.h"

namespace adapter {

/// The main loop as an io_context, so that the platform can also wait on descriptors (the
/// display connection) and timers on the main thread.
class LinuxMainLoop : public MainLoop {
 public:
  LinuxMainLoop();

  asio::any_io_executor executor() override;
  bool isMainThread() const override;
  void runAt(Clock::time_point deadline, std::function<void()> action) override;
  void run() override;
  void stop() override;

  /// The io_context behind the loop, for the platform's own event sources.
  asio::io_context& context() { return context_; }

 private:
  asio::io_context context_{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning_;
  std::atomic<std::thread::id> owner_;
};

}  // namespace adapter
