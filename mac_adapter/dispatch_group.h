// DispatchGroup: counts work in flight and runs one action on an executor once none is left.
#pragma once

#include <asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace adapter {

/// A thread-safe counter of unfinished work with a completion action.
class DispatchGroup {
 public:
  /// Counts one more piece of work.
  void enter();
  /// Counts `count` pieces of work as done; posts the registered action when none is left.
  void leave(std::int64_t count = 1);
  /// Posts `action` to `executor` as soon as the count is zero (at once if it is now).
  /// One action at a time; a later call replaces an action that has not run yet.
  void notify(asio::any_io_executor executor, std::function<void()> action);

 private:
  std::mutex lock_;
  std::int64_t count_ = 0;
  std::optional<asio::any_io_executor> executor_;
  std::function<void()> action_;
};

}  // namespace adapter
