// QueueExecutor: an Asio executor over any queue of functions run by one thread.
#pragma once

#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace adapter {

/// A queue of work run by one thread, such as a platform's main queue.
class WorkQueue {
 public:
  virtual ~WorkQueue() = default;
  /// Queues `work`; never runs it inline. Callable from any thread.
  virtual void enqueue(std::function<void()> work) = 0;
  /// The Asio context the queue's executors report. It provides no I/O services.
  asio::execution_context& context() noexcept { return context_; }

 private:
  asio::execution_context context_;
};

/// An executor that hands every function to a WorkQueue, so Asio coroutines and `post`
/// can move to a thread that Asio does not run (a platform's main queue, for instance).
/// It never blocks and never runs work inline.
class QueueExecutor {
 public:
  explicit QueueExecutor(WorkQueue& queue) noexcept : queue_(&queue) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept {
    return queue_->context();
  }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  QueueExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

  template <typename Function>
  void execute(Function&& function) const {
    // Asio's handlers may be move-only; std::function needs a copyable target.
    auto shared = std::make_shared<std::decay_t<Function>>(std::forward<Function>(function));
    queue_->enqueue([shared] { (*shared)(); });
  }

  friend bool operator==(const QueueExecutor& a, const QueueExecutor& b) noexcept {
    return a.queue_ == b.queue_;
  }
  friend bool operator!=(const QueueExecutor& a, const QueueExecutor& b) noexcept {
    return a.queue_ != b.queue_;
  }

 private:
  WorkQueue* queue_;
};

}  // namespace adapter
