// AppKitHost: frontmost, hide, icons, settings, identity and the application list on the Workspace.
#include "mac_adapter/appkit_host.h"

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdlib>
#include <type_traits>

#include "adapter_core/base64.h"
#include "adapter_core/bundle_path.h"
#include "adapter_core/poll_until.h"
#include "mac_adapter/diagnostic.h"
#include "mac_adapter/frontmost_record.h"
#include "mac_adapter/icon_rendering.h"
#include "mac_adapter/machine_identity.h"

namespace adapter {

namespace {

template <typename Body>
asio::awaitable<std::invoke_result_t<Body&>> invokeHere(Body body) {
  co_return body();
}

/// Runs `body` on `executor` and resumes the caller on its own executor with the result.
/// Bodies capture only references into the waiting caller's frame: g++ 12 destroys
/// non-trivial temporaries of a co_await expression twice.
template <typename Executor, typename Body>
auto runOn(const Executor& executor, Body body) {
  return asio::co_spawn(executor, invokeHere(std::move(body)), asio::use_awaitable);
}

/// How many icons may be drawn at once off the main thread.
constexpr int iconLaneCount = 2;

constexpr std::int64_t hideBudgetMs = 750;
constexpr std::int64_t hideIntervalMs = 20;
/// How long hide waits for the names of the running applications.
constexpr std::chrono::milliseconds namesWaitMs{1000};
/// How long `frontmost` waits for the naming of the application in front.
constexpr std::chrono::milliseconds frontmostNamingWait{1000};

/// A wait on the main loop that another main-loop task ends: `done` once it has (perhaps
/// before the wait began), the timer cancelled to wake the waiter. The timer also ends the
/// wait a little after `deadline` by itself.
struct NamedSignal {
  NamedSignal(const asio::any_io_executor& executor, std::chrono::steady_clock::time_point deadline)
      : timer(executor, deadline + std::chrono::milliseconds(50)) {}
  asio::steady_timer timer;
  bool done = false;
};

asio::awaitable<void> awaitSignal(std::shared_ptr<NamedSignal> signal) {
  std::error_code cancelled;
  if (!signal->done) {
    co_await signal->timer.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
  }
}

/// Waits for `signal` on `executor` (the timer's), so that the flag and the timer are touched
/// by the main thread alone.
auto waitOn(const asio::any_io_executor& executor, const std::shared_ptr<NamedSignal>& signal) {
  return asio::co_spawn(executor, awaitSignal(signal), asio::use_awaitable);
}

}  // namespace

AppKitHost::AppKitHost(Workspace& workspace, MainLoop& mainLoop,
                       asio::any_io_executor backgroundExecutor, Diagnostics diagnostics,
                       std::optional<asio::any_io_executor> iconExecutor)
    : workspace_(workspace),
      main_(mainLoop),
      background_(std::move(backgroundExecutor)),
      diagnostics_(std::move(diagnostics)) {
  for (int i = 0; i < iconLaneCount; ++i) {
    iconLanes_.push_back(std::make_shared<IconLane>(iconExecutor ? *iconExecutor : background_));
  }
}

void AppKitHost::assertOnMainThread() const {
  if (!main_.isMainThread()) {
    diagnostics_("main-thread work ran on another thread");
    std::abort();
  }
}

// --- Frontmost application ------------------------------------------------------

asio::awaitable<std::optional<FrontmostApp>> AppKitHost::frontmost() {
  // Nothing to ask the main thread, whose queue may hold other commands' work.
  if (workspace_.neverHasFrontmostApplication()) co_return std::nullopt;
  struct Answer {
    std::optional<FrontmostApp> app;
    bool pending = false;
  };
  auto ask = [this]() -> Answer {
    RunningApplicationRef app = workspace_.frontmostApplication();
    if (!app) return {};
    return {makeFrontmostApp(*app), workspace_.frontmostApplicationNamePending()};
  };
  Answer answer = co_await runOn(main_.executor(), ask);
  if (!answer.pending) co_return std::move(answer.app);
  // Named as far as is known yet: a moment later the answer is right. The main loop goes on
  // serving meanwhile; only this answer waits.
  const auto deadline = std::chrono::steady_clock::now() + frontmostNamingWait;
  auto named = std::make_shared<NamedSignal>(main_.executor(), deadline);
  co_await runOn(main_.executor(), [this, &named, &deadline] {
    workspace_.whenFrontmostApplicationNamed(deadline, [named] {
      named->done = true;
      named->timer.cancel();
    });
    return 0;
  });
  co_await waitOn(main_.executor(), named);
  answer = co_await runOn(main_.executor(), ask);
  co_return std::move(answer.app);
}

std::optional<std::optional<FrontmostApp>> AppKitHost::frontmostAtOnce() {
  if (workspace_.neverHasFrontmostApplication()) return std::optional<FrontmostApp>();
  return std::nullopt;
}

void AppKitHost::handleActivation(const ActivationNotification& notification,
                                  const EventWriter& write) const {
  RunningApplicationRef app = notification.application;
  if (!app) app = workspace_.frontmostApplication();
  if (!app) {
    diagnostics_("an activation notification named no application");
    return;
  }
  assertOnMainThread();
  write(makeFrontmostApp(*app).json());
}

// --- Hiding ---------------------------------------------------------------------

asio::awaitable<HideOutcome> AppKitHost::hide(std::string bundleId) {
  // An application started a moment ago may not be known by its name yet.
  co_await runOn(background_, [this] {
    workspace_.awaitApplicationNames(std::chrono::steady_clock::now() + namesWaitMs);
  });
  std::vector<RunningApplicationRef> targets =
      co_await runOn(main_.executor(), [this, &bundleId] { return hideTargets(bundleId); });
  if (targets.empty()) co_return HideOutcome{false, false};
  std::function<bool()> allHiddenOrGone = [&targets] {
    for (const auto& target : targets) {
      if (!target->isHidden() && !target->isTerminated()) return false;
    }
    return true;
  };
  // The checks run on the main thread; the sleeps between them on the pool.
  auto wait = pollUntil(hideBudgetMs, hideIntervalMs, main_.executor(), std::move(allHiddenOrGone));
  const bool hidden = co_await std::move(wait);
  co_return HideOutcome{hidden, true};
}

std::vector<RunningApplicationRef> AppKitHost::hideTargets(const std::string& bundleId) const {
  const std::int32_t ownPid = workspace_.currentProcessIdentifier();
  std::vector<RunningApplicationRef> targets;
  for (auto& app : workspace_.runningApplicationsWithBundleIdentifier(bundleId)) {
    if (app->processIdentifier() == ownPid) continue;
    if (app->isTerminated()) continue;
    targets.push_back(std::move(app));
  }
  for (auto& target : targets) target->hide();
  return targets;
}

// --- Icons ----------------------------------------------------------------------

asio::awaitable<std::optional<std::string>> AppKitHost::appIcon(std::string bundleId,
                                                                std::int64_t size) {
  if (!workspace_.drawsIconsOnAnyThread()) {
    co_return co_await runOn(main_.executor(),
                             [this, &bundleId, size]() -> std::optional<std::string> {
                               std::optional<std::string> location = iconLocation(bundleId);
                               if (!location) return std::nullopt;
                               return pngBase64(*location, size);
                             });
  }
  // The same steps in the same order, but only the lookup holds the main thread; where the
  // platform allows, only its running-application half does. The other half is index work,
  // done where listings are: on the answering pool it would hold up the commands that the
  // same thread has queued behind it.
  std::optional<std::string> location;
  if (workspace_.looksUpApplicationsOnAnyThread()) {
    location = co_await runOn(background_, [this, &bundleId] {
      return workspace_.urlForApplicationWithBundleIdentifier(bundleId);
    });
    if (!location) {
      location =
          co_await runOn(main_.executor(), [this, &bundleId]() -> std::optional<std::string> {
            auto running = workspace_.runningApplicationsWithBundleIdentifier(bundleId);
            if (running.empty()) return std::nullopt;
            return running.front()->bundlePath();
          });
    }
  } else {
    location =
        co_await runOn(main_.executor(), [this, &bundleId] { return iconLocation(bundleId); });
  }
  if (!location) co_return std::nullopt;
  IconLane* lane = iconLanes_.front().get();
  {
    std::lock_guard choosing(*iconLaneChoice_);
    for (const auto& candidate : iconLanes_) {
      if (candidate->load.load() < lane->load.load()) lane = candidate.get();
    }
    ++lane->load;
  }
  struct Queued {
    std::atomic<int>& load;
    ~Queued() { --load; }
  } queued{lane->load};
  co_return co_await runOn(lane->strand, [this, &location, size]() -> std::optional<std::string> {
    return pngBase64(*location, size);
  });
}

std::optional<std::string> AppKitHost::iconLocation(const std::string& bundleId) const {
  std::optional<std::string> location = workspace_.urlForApplicationWithBundleIdentifier(bundleId);
  if (!location) {
    auto running = workspace_.runningApplicationsWithBundleIdentifier(bundleId);
    if (!running.empty()) location = running.front()->bundlePath();
  }
  return location;
}

std::string AppKitHost::pngBase64(const std::string& path, std::int64_t size) const {
  return Base64::encode(renderIconPNG(
      workspace_, [this, &path] { return workspace_.iconForFile(path); }, size));
}

// --- Settings and identity ------------------------------------------------------

asio::awaitable<bool> AppKitHost::openSettings(SettingsPane pane) {
  std::string url(SettingsPanes::url(pane));
  if (!workspace_.isValidURL(url)) {
    throw AdapterFailure(FailureCode::commandFailed, "The settings URL is invalid.");
  }
  co_return co_await runOn(main_.executor(), [this, &url] { return workspace_.openURL(url); });
}

asio::awaitable<std::string> AppKitHost::machineId() {
  co_return MachineIdentity::platformUUID(workspace_);
}

// --- Installed applications -----------------------------------------------------

asio::awaitable<std::vector<InstalledApp>> AppKitHost::listApps() {
  // The applications besides bundles come first, off the main thread: reading them the first
  // time (a thousand desktop entries) is what would otherwise hold the main thread, where the
  // handler lists below find them read.
  // Where the platform allows, the handler lists are read there too, and only the running
  // applications need the main thread.
  const bool handlersAnywhere = workspace_.looksUpApplicationsOnAnyThread();
  WorkspaceSnapshot besides = co_await runOn(background_, [this, handlersAnywhere] {
    // Running applications are listed by their names, which may still be worked out.
    workspace_.awaitApplicationNames(std::chrono::steady_clock::now() + namesWaitMs);
    WorkspaceSnapshot part;
    part.besidesBundles = workspace_.installedApplicationsBesidesBundles();
    if (handlersAnywhere) captureHandlers(part);
    part.processes = workspace_.runningProcessApplications();
    return part;
  });
  // Whatever the main thread does here, a frontmost sent meanwhile waits for.
  WorkspaceSnapshot snapshot = co_await runOn(main_.executor(), [this, handlersAnywhere, &besides] {
    return captureSnapshot(!handlersAnywhere, std::move(besides.processes));
  });
  snapshot.besidesBundles = std::move(besides.besidesBundles);
  if (handlersAnywhere) {
    snapshot.httpsHandlerURLs = std::move(besides.httpsHandlerURLs);
    snapshot.htmlHandlerURLs = std::move(besides.htmlHandlerURLs);
  }
  co_return co_await runOn(background_, [this, &snapshot] { return buildInventory(snapshot); });
}

void AppKitHost::captureHandlers(WorkspaceSnapshot& snapshot) const {
  snapshot.httpsHandlerURLs =
      workspace_.urlsForApplicationsToOpenURL(std::string(BrowserClassifier::httpsProbeURL));
  snapshot.htmlHandlerURLs = workspace_.urlsForApplicationsToOpenHTML();
}

AppKitHost::WorkspaceSnapshot AppKitHost::captureSnapshot(
    bool withHandlers, std::optional<std::vector<RunningApplicationRef>> processes) const {
  WorkspaceSnapshot snapshot;
  const auto running = processes
                           ? workspace_.runningApplicationsWithProcesses(std::move(*processes))
                           : workspace_.runningApplications();
  for (const auto& app : running) {
    if (app->activationPolicy() != ActivationPolicy::regular) continue;
    std::optional<std::string> path = app->bundlePath();
    if (!path) continue;
    AppCandidate candidate;
    candidate.bundleId = app->bundleIdentifier();
    candidate.path = *path;
    if (auto name = displayName(*path)) {
      candidate.name = std::move(*name);
    } else if (auto localized = app->localizedName()) {
      candidate.name = std::move(*localized);
    }
    snapshot.running.push_back(std::move(candidate));
  }
  if (withHandlers) captureHandlers(snapshot);
  return snapshot;
}

std::vector<InstalledApp> AppKitHost::buildInventory(const WorkspaceSnapshot& snapshot) const {
  const std::string home = workspace_.homeDirectory();
  const auto paths = AppScanner::appPaths(
      AppScanner::roots(home), [this](const std::string& dir) { return listDirectory(dir); });

  std::vector<AppCandidate> candidates;
  candidates.reserve(paths.size() + snapshot.besidesBundles.size() + snapshot.running.size());
  for (const auto& path : paths) {
    candidates.push_back(
        {workspace_.bundleIdentifierAtPath(path), displayName(path).value_or(""), path});
  }
  candidates.insert(candidates.end(), snapshot.besidesBundles.begin(),
                    snapshot.besidesBundles.end());
  candidates.insert(candidates.end(), snapshot.running.begin(), snapshot.running.end());

  auto identifiers = [this](const std::vector<std::string>& urls) {
    std::vector<std::string> ids;
    for (const auto& url : urls) {
      if (auto id = workspace_.bundleIdentifierAtPath(url)) ids.push_back(std::move(*id));
    }
    return ids;
  };
  const auto browsers = BrowserClassifier::browserBundleIds(identifiers(snapshot.httpsHandlerURLs),
                                                            identifiers(snapshot.htmlHandlerURLs));
  return AppInventory::build(candidates, browsers);
}

std::optional<std::string> AppKitHost::displayName(const std::string& path) const {
  const std::string shown = workspace_.displayNameAtPath(path);
  const std::string_view name = BundlePath::withoutSuffix(shown);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::optional<std::vector<DirectoryEntry>> AppKitHost::listDirectory(
    const std::string& path) const {
  const FileExistence existence = workspace_.fileExists(path);
  if (!existence.exists || !existence.isDirectory) return std::nullopt;
  DirectoryContents contents = workspace_.contentsOfDirectory(path);
  if (auto* error = std::get_if<std::string>(&contents)) {
    diagnostics_("could not list " + path + ": " + *error);
    return std::nullopt;
  }
  std::vector<DirectoryEntry> entries;
  for (auto& entry : std::get<std::vector<ListedEntry>>(contents)) {
    entries.push_back({std::move(entry.name), entry.isDirectory.value_or(false)});
  }
  return entries;
}

HostFactory appKitHostFactory() {
  return [](Workspace& workspace, HostExecutors executors) {
    auto host = std::make_unique<AppKitHost>(workspace, executors.main, executors.background,
                                             logDiagnostic, executors.pool);
    // The host holds no state, so the observer may keep a copy of its own.
    ActivationHandler onActivation = [describer = *host](const ActivationNotification& notification,
                                                         const EventWriter& write) {
      describer.handleActivation(notification, write);
    };
    return HostSetup{std::move(host), std::move(onActivation)};
  };
}

}  // namespace adapter
