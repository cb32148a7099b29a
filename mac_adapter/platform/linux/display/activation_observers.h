// ActivationObservers: the activation observers of a display's applications, and the one
// activation they were last told of, so that each change of the application in front is told
// once.
#pragma once

#include <asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/workspace.h"

namespace adapter {

/// Used on the main thread only.
class ActivationObservers {
 public:
  /// Registers `body`, run on `executor` at each activation told, while the returned handle
  /// lives.
  std::shared_ptr<void> add(asio::any_io_executor executor,
                            std::function<void(const ActivationNotification&)> body);

  /// Whether no registration is alive (those ended are dropped).
  bool empty();

  /// Records `application`, whose process is `pid`, as the application in front, without
  /// telling anyone; false when that is what was recorded last.
  bool record(std::int32_t pid, const RunningApplicationRef& application);

  /// Records `application` as record() does and, when it changed, posts it to every observer.
  void tell(std::int32_t pid, const RunningApplicationRef& application);

  /// The process of the application recorded last, if any.
  std::optional<std::int32_t> lastPid() const;

  /// Forgets what was recorded: the next application told is told even if it is the same.
  void forget() { last_.reset(); }

 private:
  struct Observer {
    asio::any_io_executor executor;
    std::function<void(const ActivationNotification&)> body;
  };
  /// What an activation tells: the process and how it is named.
  struct Reported {
    std::int32_t pid = 0;
    std::optional<std::string> bundleId;
    std::optional<std::string> name;
    bool operator==(const Reported&) const = default;
  };

  void post(const RunningApplicationRef& application);

  std::vector<std::weak_ptr<Observer>> observers_;
  std::optional<Reported> last_;
};

}  // namespace adapter
