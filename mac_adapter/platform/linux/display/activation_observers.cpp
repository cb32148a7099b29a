// ActivationObservers: registration, the last activation told, and posting to observers.
#include "mac_adapter/platform/linux/display/activation_observers.h"

#include <asio/post.hpp>

namespace adapter {

// The list keeps only a weak reference, so the returned handle is the registration's one lasting
// owner: dropping it ends the registration without any removal call.
std::shared_ptr<void> ActivationObservers::add(
    asio::any_io_executor executor, std::function<void(const ActivationNotification&)> body) {
  auto observer = std::make_shared<Observer>(Observer{std::move(executor), std::move(body)});
  observers_.push_back(observer);
  return observer;
}

bool ActivationObservers::empty() {
  std::erase_if(observers_, [](const auto& observer) { return observer.expired(); });
  return observers_.empty();
}

// Compares pid, bundle identifier and name together, so the same pid counts as a change once its
// name or identifier differs, as when a window's naming arrives late.
bool ActivationObservers::record(std::int32_t pid, const RunningApplicationRef& application) {
  Reported reported{pid, application->bundleIdentifier(), application->localizedName()};
  if (reported == last_) return false;
  last_ = std::move(reported);
  return true;
}

void ActivationObservers::tell(std::int32_t pid, const RunningApplicationRef& application) {
  if (record(pid, application)) post(application);
}

std::optional<std::int32_t> ActivationObservers::lastPid() const {
  if (!last_) return std::nullopt;
  return last_->pid;
}

void ActivationObservers::post(const RunningApplicationRef& application) {
  for (const auto& weak : observers_) {
    auto observer = weak.lock();
    if (!observer) continue;
    // The handler holds the observer strongly and keeps its own reference to the application, so
    // both last until it runs on the observer's executor.
    asio::post(observer->executor,
               [observer, application] { observer->body(ActivationNotification{application}); });
  }
}

}  // namespace adapter
