// FrontWaiters: callbacks waiting for the naming of the application in front, each with a deadline.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace adapter {

/// The callbacks of a view's whenFrontmostNamed: each is posted once the application in front
/// is named or its deadline has passed, whichever comes first. Used on the main thread only.
class FrontWaiters {
 public:
  /// `onDeadline` is called when a waiter's deadline comes while this object lives; it should
  /// call release() with whether the naming is still pending.
  explicit FrontWaiters(std::function<void()> onDeadline);
  FrontWaiters(const FrontWaiters&) = delete;
  FrontWaiters& operator=(const FrontWaiters&) = delete;

  /// Whether no callback waits.
  bool empty() const { return waiters_.empty(); }
  /// Adds `then`, which waits until release() lets it go, at the latest until `deadline`,
  /// and is posted to `executor`.
  void add(const asio::any_io_executor& executor, std::chrono::steady_clock::time_point deadline,
           std::function<void()> then);
  /// Posts and removes the callbacks whose wait is over: all when the naming is not
  /// `pending`, else those past their deadline.
  void release(bool pending);

 private:
  struct Waiter {
    std::function<void()> then;
    std::chrono::steady_clock::time_point deadline;
    std::unique_ptr<asio::steady_timer> timer;
  };

  std::function<void()> onDeadline_;
  /// Lives while this object does; the timers check it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace adapter
