// MainLoop: the main thread's event loop, as the platform provides it.
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <functional>

namespace adapter {

/// The loop that the main thread runs once start-up is done. Work posted to its executor
/// runs on the main thread, one piece at a time, in the order posted. Every member may be
/// called from any thread.
class MainLoop {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~MainLoop() = default;

  /// An executor whose work runs on the main thread. It never runs work inline on `post`
  /// or `dispatch` from another thread, and it is no `io_context` on every platform: do not
  /// put timers on it.
  virtual asio::any_io_executor executor() = 0;

  /// Whether the calling thread is the main thread: the thread running `run()`, or the
  /// thread that made the loop while `run()` has not been called.
  virtual bool isMainThread() const = 0;

  /// Runs `action` on the main thread once the monotonic clock reaches `deadline` (as soon
  /// as possible when it has passed), behind the work already queued there.
  virtual void runAt(Clock::time_point deadline, std::function<void()> action) = 0;

  /// Runs the loop on the calling thread until `stop()`; adapter mode never stops it.
  virtual void run() = 0;

  /// Makes `run()` return once the work in hand is done. Work queued later is dropped.
  virtual void stop() = 0;
};

}  // namespace adapter
