// DispatchGroup: the counter and its completion action.
#include "mac_adapter/dispatch_group.h"

#include <asio/post.hpp>

namespace adapter {

// Keeps a count and at most one waiting action under lock_. notify stores the action while work
// remains, and the leave that brings the count to zero takes it out. Posting happens after the
// lock is released.
void DispatchGroup::enter() {
  std::lock_guard guard(lock_);
  ++count_;
}

void DispatchGroup::leave(std::int64_t count) {
  std::function<void()> action;
  std::optional<asio::any_io_executor> executor;
  {
    std::lock_guard guard(lock_);
    count_ -= count;
    // Moving the action out under the lock lets only one leave post it.
    if (count_ > 0 || !action_) return;
    action = std::move(action_);
    action_ = nullptr;
    executor = std::move(executor_);
    executor_.reset();
  }
  asio::post(*executor, std::move(action));
}

void DispatchGroup::notify(asio::any_io_executor executor, std::function<void()> action) {
  {
    std::lock_guard guard(lock_);
    if (count_ > 0) {
      executor_ = std::move(executor);
      action_ = std::move(action);
      return;
    }
  }
  asio::post(executor, std::move(action));
}

}  // namespace adapter
