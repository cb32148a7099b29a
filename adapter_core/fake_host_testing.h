// FakeHost: the in-memory host of the core's tests, fuzz targets and benchmarks.
#pragma once

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "adapter_core/adapter_host.h"

namespace adapter::testing {

/// A host whose answers the test sets; counts the calls it receives.
class FakeHost : public AdapterHost {
 public:
  std::optional<FrontmostApp> frontmostApp;
  /// What frontmostAtOnce() answers (not counted as a call).
  std::optional<std::optional<FrontmostApp>> frontmostKnown;
  HideOutcome hideOutcome{true, true};
  std::vector<InstalledApp> apps;
  std::optional<std::string> icon;
  std::string machine = "UUID-1";
  bool opened = true;
  /// When set, every operation throws it.
  std::function<void()> fail;
  /// Bundle identifiers whose hide waits until release() is called.
  std::set<std::string> held;
  // Counts operations as they start running, including those that fail then ends with a throw.
  int calls = 0;
  // Holds the identifiers in call order, without those of calls that threw in enter().
  std::vector<std::string> hideArguments;
  std::vector<std::pair<std::string, std::int64_t>> iconArguments;
  std::vector<SettingsPane> panes;

  // Cancelling a timer completes its pending wait, which lets the held hide() finish. The
  // identifiers stay in held, so a later hide() of the same one waits again.
  void release() {
    for (auto* gate : gates_) gate->cancel();
  }

  asio::awaitable<std::optional<FrontmostApp>> frontmost() override {
    enter();
    co_return frontmostApp;
  }
  std::optional<std::optional<FrontmostApp>> frontmostAtOnce() override { return frontmostKnown; }
  asio::awaitable<HideOutcome> hide(std::string bundleId) override {
    enter();
    hideArguments.push_back(bundleId);
    if (held.count(bundleId)) {
      asio::steady_timer gate(co_await asio::this_coro::executor,
                              asio::steady_timer::time_point::max());
      gates_.push_back(&gate);
      std::error_code cancelled;
      co_await gate.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
    }
    co_return hideOutcome;
  }
  asio::awaitable<std::vector<InstalledApp>> listApps() override {
    enter();
    co_return apps;
  }
  asio::awaitable<std::optional<std::string>> appIcon(std::string bundleId,
                                                      std::int64_t size) override {
    enter();
    iconArguments.emplace_back(bundleId, size);
    co_return icon;
  }
  asio::awaitable<std::string> machineId() override {
    enter();
    co_return machine;
  }
  asio::awaitable<bool> openSettings(SettingsPane pane) override {
    enter();
    panes.push_back(pane);
    co_return opened;
  }

 private:
  void enter() {
    ++calls;
    // If fail returns without throwing, the operation carries on as usual.
    if (fail) fail();
  }
  std::vector<asio::steady_timer*> gates_;
};

}  // namespace adapter::testing
