// Tests and benchmarks on a second thread, so that the main thread can run main loops.
#pragma once

#include <functional>
#include <future>
#include <thread>

#include "mac_adapter/main_loop.h"

namespace adapter::testing {

/// Runs `body` on a thread with a main thread's stack (8 MiB) while the calling thread, which
/// must be the process's main thread, runs what `runOnMainThread` hands it, one piece at a
/// time; returns `body`'s result once it has returned and the handed work is done.
int runBesideTheMainThread(std::function<int()> body);

/// Runs `work` on the process's main thread and returns its completion. Throws
/// std::logic_error when the main thread is not serving (the executable's main does not call
/// `runBesideTheMainThread`).
std::future<void> runOnMainThread(std::function<void()> work);

/// The id of the process's main thread while it serves.
std::thread::id mainThreadId();

/// Runs `loop` on the process's main thread from construction until `stop()` or destruction,
/// as the adapter runs its platform loop.
class MainLoopOnMainThread {
 public:
  explicit MainLoopOnMainThread(MainLoop& loop);
  ~MainLoopOnMainThread();
  MainLoopOnMainThread(const MainLoopOnMainThread&) = delete;
  MainLoopOnMainThread& operator=(const MainLoopOnMainThread&) = delete;

  /// Stops the loop and waits until its `run()` has returned; idempotent.
  void stop();

 private:
  MainLoop& loop_;
  std::future<void> running_;
};

}  // namespace adapter::testing
