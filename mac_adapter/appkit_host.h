// AppKitHost: the host operations written against the platform Workspace.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_core/adapter_host.h"
#include "adapter_core/app_inventory.h"
#include "mac_adapter/host_factory.h"
#include "mac_adapter/main_loop.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// Implements every host operation on top of a Workspace. Holds no state of its own: every
/// operation reads the platform afresh. Workspace calls that need the main thread run on
/// `mainLoop`; the application scan runs on `backgroundExecutor` (threads of lower priority
/// in the adapter), the waits' timers on the calling coroutine's executor. Where the workspace
/// draws icons on any thread, they are drawn and encoded on `iconExecutor` (the answering pool
/// in the adapter; `backgroundExecutor` when not given), at most iconLanes at a time.
class AppKitHost : public AdapterHost {
 public:
  using Diagnostics = std::function<void(std::string_view)>;

  AppKitHost(Workspace& workspace, MainLoop& mainLoop, asio::any_io_executor backgroundExecutor,
             Diagnostics diagnostics,
             std::optional<asio::any_io_executor> iconExecutor = std::nullopt);

  asio::awaitable<std::optional<FrontmostApp>> frontmost() override;
  /// Nothing in front, at once, where the workspace never has a frontmost application.
  std::optional<std::optional<FrontmostApp>> frontmostAtOnce() override;
  asio::awaitable<HideOutcome> hide(std::string bundleId) override;
  asio::awaitable<std::vector<InstalledApp>> listApps() override;
  asio::awaitable<std::optional<std::string>> appIcon(std::string bundleId,
                                                      std::int64_t size) override;
  asio::awaitable<std::string> machineId() override;
  asio::awaitable<bool> openSettings(SettingsPane pane) override;

  /// The activation observer's body, on the main thread: the notification's application,
  /// else the current frontmost one, written through `write`; when there is neither, a
  /// diagnostic and nothing written.
  void handleActivation(const ActivationNotification& notification, const EventWriter& write) const;

  /// The name the system shows for `path`, without a trailing ".app"; nothing when empty.
  std::optional<std::string> displayName(const std::string& path) const;

  /// The listing function given to the scanner: nothing (silently) for a path that is no
  /// directory; nothing with a diagnostic for one that cannot be listed.
  std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& path) const;

 private:
  struct WorkspaceSnapshot {
    std::vector<AppCandidate> besidesBundles;
    std::vector<AppCandidate> running;
    std::vector<std::string> httpsHandlerURLs;
    std::vector<std::string> htmlHandlerURLs;
    /// What Workspace::runningProcessApplications() found off the main thread.
    std::optional<std::vector<RunningApplicationRef>> processes;
  };

  /// The running applications (those of `processes` completed, where found already), and
  /// with `withHandlers` the handler lists.
  WorkspaceSnapshot captureSnapshot(
      bool withHandlers, std::optional<std::vector<RunningApplicationRef>> processes) const;
  void captureHandlers(WorkspaceSnapshot& snapshot) const;
  std::vector<InstalledApp> buildInventory(const WorkspaceSnapshot& snapshot) const;
  std::vector<RunningApplicationRef> hideTargets(const std::string& bundleId) const;
  std::optional<std::string> iconLocation(const std::string& bundleId) const;
  std::string pngBase64(const std::string& path, std::int64_t size) const;
  void assertOnMainThread() const;

  Workspace& workspace_;
  MainLoop& main_;
  asio::any_io_executor background_;
  /// One strand of icons drawn off the main thread, and how many icons are queued on it or
  /// drawing.
  struct IconLane {
    explicit IconLane(const asio::any_io_executor& executor)
        : strand(asio::make_strand(executor)) {}
    asio::strand<asio::any_io_executor> strand;
    std::atomic<int> load{0};
  };
  /// Icons drawn off the main thread, each on the least loaded of two lanes, so that they hold
  /// at most two pool threads and two images' memory, and an icon held up by its file (a
  /// drawing waiting for its deadline) never holds up the next. Not the low-priority executor:
  /// an icon is an answer somebody waits for.
  std::vector<std::shared_ptr<IconLane>> iconLanes_;
  /// Held while a lane is chosen and counted, so that two icons asked at once never both
  /// pick the same idle lane; shared, as the lanes are, by the copies the observer keeps.
  std::shared_ptr<std::mutex> iconLaneChoice_ = std::make_shared<std::mutex>();
  Diagnostics diagnostics_;
};

/// The production host factory: an AppKitHost reporting through logDiagnostic, whose
/// activation handler is the host's own.
HostFactory appKitHostFactory();

}  // namespace adapter
