// AdapterHost: the interface through which the core reaches the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "adapter_core/adapter_protocol.h"
#include "adapter_core/command.h"

namespace adapter {

/// The six host operations. Each may throw AdapterFailure (its code and message reach
/// the parent) or any other exception (answered generically). Operations are called
/// concurrently from any pool thread with validated arguments.
class AdapterHost {
 public:
  virtual ~AdapterHost() = default;

  /// The application in front, or nothing.
  virtual asio::awaitable<std::optional<FrontmostApp>> frontmost() = 0;
  /// What frontmost() would answer, when that is known at once without waiting for another
  /// thread (the outer value); nothing when frontmost() must be asked. Called on any thread,
  /// the reader's included: never blocks.
  virtual std::optional<std::optional<FrontmostApp>> frontmostAtOnce() { return std::nullopt; }
  /// Hides every other running instance of `bundleId` and says whether that worked.
  virtual asio::awaitable<HideOutcome> hide(std::string bundleId) = 0;
  /// The installed and running applications, de-duplicated and sorted.
  virtual asio::awaitable<std::vector<InstalledApp>> listApps() = 0;
  /// The icon as Base64 PNG of `size` x `size` pixels, or nothing when no application is found.
  virtual asio::awaitable<std::optional<std::string>> appIcon(std::string bundleId,
                                                              std::int64_t size) = 0;
  /// The machine's hardware identifier.
  virtual asio::awaitable<std::string> machineId() = 0;
  /// Opens a System Settings pane; whether the system opened it.
  virtual asio::awaitable<bool> openSettings(SettingsPane pane) = 0;
};

}  // namespace adapter
