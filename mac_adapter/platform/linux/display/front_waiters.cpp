// FrontWaiters: callbacks waiting for the naming of the application in front, each with a deadline.
#include "mac_adapter/platform/linux/display/front_waiters.h"

#include <asio/post.hpp>

namespace adapter {

FrontWaiters::FrontWaiters(std::function<void()> onDeadline) : onDeadline_(std::move(onDeadline)) {}

void FrontWaiters::add(const asio::any_io_executor& executor,
                       std::chrono::steady_clock::time_point deadline, std::function<void()> then) {
  auto waiter = std::make_shared<Waiter>(
      Waiter{std::move(then), deadline, std::make_unique<asio::steady_timer>(executor, deadline)});
  waiters_.push_back(waiter);
  waiter->timer->async_wait([alive = std::weak_ptr<int>(alive_), this](std::error_code error) {
    if (!error && alive.lock()) onDeadline_();
  });
}

void FrontWaiters::release(bool pending) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<Waiter>> released;
  std::erase_if(waiters_, [&](const auto& waiter) {
    if (pending && now < waiter->deadline) return false;
    released.push_back(waiter);
    return true;
  });
  // Posted, so that the activation events posted before (by the same naming) come first: the
  // start-up event, which waits here, is then left out for the activation that took its place.
  for (const auto& waiter : released) {
    waiter->timer->cancel();
    asio::post(waiter->timer->get_executor(), std::move(waiter->then));
  }
}

}  // namespace adapter
