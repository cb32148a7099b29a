// A test-only adapter whose host is scripted by the commands it receives (timing rules).
//
// hide with bundleId "sleep:N" answers after N milliseconds; appIcon with bundleId
// "activate:N" schedules an activation event N milliseconds later, and with "block:N" holds
// the main thread for N milliseconds (as drawing a large icon there does); listApps answers with
// thousands of applications (an answer far larger than a pipe's buffer). An application is
// in front from the start. With the argument "--queue-main-loop" the main loop is the
// test-only queue loop instead of the platform's.
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <string>
#include <thread>

#include "mac_adapter/adapter_mode.h"
#include "mac_adapter/fake_workspace_testing.h"
#include "mac_adapter/frontmost_record.h"
#include "mac_adapter/platform.h"
#include "mac_adapter/queue_main_loop_testing.h"

namespace adapter::testing {
namespace {

std::int64_t millisecondsAfter(const std::string& text, std::string_view prefix) {
  if (text.rfind(prefix, 0) != 0) return -1;
  return std::stoll(text.substr(prefix.size()));
}

class ScriptedHost : public AdapterHost {
 public:
  ScriptedHost(FakeWorkspace& workspace, HostExecutors executors)
      : workspace_(workspace), executors_(executors) {}

  asio::awaitable<std::optional<FrontmostApp>> frontmost() override {
    co_return FrontmostApp{"org.demo.front", "Front", 4242, 0};
  }
  asio::awaitable<HideOutcome> hide(std::string bundleId) override {
    if (auto ms = millisecondsAfter(bundleId, "sleep:"); ms >= 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return HideOutcome{false, false};
  }
  asio::awaitable<std::vector<InstalledApp>> listApps() override {
    std::vector<InstalledApp> apps;
    for (int i = 0; i < 3000; ++i) {
      const auto n = std::to_string(i);
      apps.push_back({"org.demo.app" + n, "Application " + n,
                      "/Applications/Some/Rather/Long/Folder/Name/Application " + n + ".app",
                      i % 7 == 0});
    }
    co_return apps;
  }
  asio::awaitable<std::optional<std::string>> appIcon(std::string bundleId, std::int64_t) override {
    if (auto ms = millisecondsAfter(bundleId, "activate:"); ms >= 0) scheduleActivation(ms);
    if (auto ms = millisecondsAfter(bundleId, "block:"); ms >= 0) {
      co_await asio::co_spawn(executors_.main.executor(), blockMainThread(ms), asio::use_awaitable);
    }
    co_return std::nullopt;
  }
  asio::awaitable<std::string> machineId() override { co_return "scripted-machine"; }
  asio::awaitable<bool> openSettings(SettingsPane) override { co_return false; }

  const HostExecutors& executors() const { return executors_; }

 private:
  static asio::awaitable<void> blockMainThread(std::int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    co_return;
  }

  void scheduleActivation(std::int64_t ms) {
    executors_.main.runAt(MainLoop::Clock::now() + std::chrono::milliseconds(ms), [this] {
      auto activated = std::make_shared<FakeApplication>();
      activated->bundleId = "org.demo.activated";
      activated->name = "Activated";
      activated->pid = 777;
      if (workspace_.observer) workspace_.observer({activated});
    });
  }

  FakeWorkspace& workspace_;
  HostExecutors executors_;
};

}  // namespace
}  // namespace adapter::testing

int main(int argc, char** argv) {
  using namespace adapter::testing;
  adapter::useSecondaryThreadStackSize();
  const bool queueLoop = argc > 1 && std::string(argv[1]) == "--queue-main-loop";
  std::unique_ptr<adapter::MainLoop> mainLoop;
  if (queueLoop) {
    mainLoop = std::make_unique<QueueMainLoop>();
  } else {
    mainLoop = adapter::makePlatformMainLoop();
  }
  auto& workspace = *new FakeWorkspace();
  workspace.frontmost = std::make_shared<FakeApplication>();
  workspace.frontmost->bundleId = "org.demo.front";
  workspace.frontmost->name = "Front";
  workspace.frontmost->pid = 4242;
  adapter::runAdapterMode(
      *mainLoop, workspace, [](adapter::Workspace& w, adapter::HostExecutors executors) {
        auto host = std::make_unique<ScriptedHost>(static_cast<FakeWorkspace&>(w), executors);
        // Activations are described as the real host describes them.
        adapter::ActivationHandler onActivation =
            [&executors = host->executors()](const adapter::ActivationNotification& notification,
                                             const adapter::EventWriter& write) {
              if (!executors.main.isMainThread()) std::abort();
              if (notification.application) {
                write(adapter::makeFrontmostApp(*notification.application).json());
              }
            };
        return adapter::HostSetup{std::move(host), std::move(onActivation)};
      });
}
