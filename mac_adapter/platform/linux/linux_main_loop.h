// LinuxMainLoop: the main loop on Linux, an asio::io_context run by the main thread.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <optional>

#include "mac_adapter/main_loop.h"

namespace adapter {

/// The main loop as an io_context, so that the platform can also wait on descriptors (the
/// display connection) and timers on the main thread. As on a Mac, whose main queue only the
/// process's main thread serves, the main thread is the thread that entered `main` (its
/// thread id is the process id) and `run()` refuses every other thread.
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
};

}  // namespace adapter
