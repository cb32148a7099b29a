// WaylandApplications: the compositor's activated window as the frontmost, native windows named.
#include "mac_adapter/platform/linux/display/wayland/wayland_applications.h"

#include <algorithm>
#include <asio/post.hpp>
#include <future>
#include <map>
#include <set>
#include <utility>

#include "mac_adapter/platform/linux/processes/proc_applications.h"

namespace adapter {

namespace {

/// The pid answered for an application whose process is not known, as a Mac answers for an
/// application without one.
constexpr std::int32_t noProcess = -1;

/// The application of the native windows with one app id.
class ToplevelApplication : public RunningApplication {
 public:
  ToplevelApplication(std::shared_ptr<WaylandToplevels> toplevels, std::shared_ptr<SwayIpc> sway,
                      std::string appId, const DesktopApplication* entry,
                      std::optional<EntryProcesses::Process> process)
      : toplevels_(std::move(toplevels)), sway_(std::move(sway)), appId_(std::move(appId)) {
    if (entry != nullptr) {
      entryId_ = entry->id;
      entryPath_ = entry->path;
      if (!entry->entry.name.empty()) name_ = entry->entry.name;
    }
    if (!name_) name_ = appId_;
    if (process) process_ = *process;
  }

  std::optional<std::string> bundleIdentifier() const override { return entryId_; }
  std::optional<std::string> localizedName() const override { return name_; }
  std::optional<std::string> bundlePath() const override { return entryPath_; }
  std::int32_t processIdentifier() const override { return process_ ? process_->pid : noProcess; }
  ActivationPolicy activationPolicy() const override { return ActivationPolicy::regular; }

  /// True when none of its windows is shown: each minimised, or (under sway, which never
  /// minimises) not visible in sway's tree.
  bool isHidden() const override {
    if (sway_) {
      if (const auto views = sway_->views()) {
        return std::none_of(views->begin(), views->end(),
                            [&](const auto& view) { return view.appId == appId_ && view.visible; });
      }
    }
    return std::all_of(
        toplevels_->toplevels().begin(), toplevels_->toplevels().end(),
        [&](const auto& toplevel) { return toplevel.appId != appId_ || toplevel.minimized; });
  }

  bool isTerminated() const override {
    if (process_) {
      const auto stat = ProcApplications::readStat(process_->pid);
      if (!stat || ProcApplications::isDead(*stat) || stat->startTime != process_->startTime) {
        return true;
      }
    }
    return std::none_of(toplevels_->toplevels().begin(), toplevels_->toplevels().end(),
                        [&](const auto& toplevel) { return toplevel.appId == appId_; });
  }

  /// Asks the compositor to minimise each of its windows, and under sway moves each to the
  /// scratchpad; true when a request was sent.
  bool hide() override {
    std::vector<std::uint64_t> ids;
    for (const auto& toplevel : toplevels_->toplevels()) {
      if (toplevel.appId == appId_) ids.push_back(toplevel.id);
    }
    bool sent = false;
    for (const auto id : ids) sent = toplevels_->minimize(id) || sent;
    if (sway_) {
      if (const auto views = sway_->views()) {
        for (const auto& view : *views) {
          if (view.appId == appId_ && view.visible)
            sent = sway_->moveToScratchpad(view.conId) || sent;
        }
      }
    }
    return sent;
  }

 private:
  std::shared_ptr<WaylandToplevels> toplevels_;
  std::shared_ptr<SwayIpc> sway_;
  std::string appId_;
  std::optional<std::string> entryId_;
  std::optional<std::string> entryPath_;
  std::optional<std::string> name_;
  std::optional<EntryProcesses::Process> process_;
};

/// An X client's application under sway, which marks an X window minimised when asked and
/// leaves it on the screen: hidden is sway's `visible` of its windows, and hiding moves them to
/// the scratchpad besides asking the X display.
class SwayXApplication : public RunningApplication {
 public:
  SwayXApplication(RunningApplicationRef x11, std::shared_ptr<SwayIpc> sway)
      : x11_(std::move(x11)), sway_(std::move(sway)) {}

  std::optional<std::string> bundleIdentifier() const override { return x11_->bundleIdentifier(); }
  std::optional<std::string> localizedName() const override { return x11_->localizedName(); }
  std::optional<std::string> bundlePath() const override { return x11_->bundlePath(); }
  std::int32_t processIdentifier() const override { return x11_->processIdentifier(); }
  ActivationPolicy activationPolicy() const override { return x11_->activationPolicy(); }
  bool isTerminated() const override { return x11_->isTerminated(); }

  /// Without windows in sway's tree (or without its answer), the X display's answer.
  bool isHidden() const override {
    const auto views = sway_->views();
    if (!views) return x11_->isHidden();
    bool listed = false;
    for (const auto& view : *views) {
      if (!view.xwayland || view.pid != processIdentifier()) continue;
      if (view.visible) return false;
      listed = true;
    }
    return listed || x11_->isHidden();
  }

  bool hide() override {
    bool sent = x11_->hide();
    if (const auto views = sway_->views()) {
      for (const auto& view : *views) {
        if (view.xwayland && view.pid == processIdentifier() && view.visible) {
          sent = sway_->moveToScratchpad(view.conId) || sent;
        }
      }
    }
    return sent;
  }

 private:
  RunningApplicationRef x11_;
  std::shared_ptr<SwayIpc> sway_;
};

}  // namespace

RunningApplicationRef WaylandApplications::underSway(RunningApplicationRef x11) const {
  if (!sway_ || !x11) return x11;
  return std::make_shared<SwayXApplication>(std::move(x11), sway_);
}

WaylandApplications::WaylandApplications(std::shared_ptr<WaylandToplevels> toplevels,
                                         std::shared_ptr<X11Display> display,
                                         DisplayApplications& x11, DesktopEntries entries,
                                         std::shared_ptr<SwayIpc> sway)
    : toplevels_(std::move(toplevels)),
      display_(std::move(display)),
      x11_(x11),
      sway_(std::move(sway)),
      namingTimer_(toplevels_->executor()) {
  if (!entries) return;
  // Answers that arrive together are looked at once.
  auto posted = std::make_shared<std::atomic<bool>>(false);
  auto onAnswer = [executor = toplevels_->executor(), alive = std::weak_ptr<int>(alive_), posted,
                   this] {
    if (posted->exchange(true)) return;
    asio::post(executor, [alive, posted, this] {
      posted->store(false);
      if (!alive.lock()) return;
      if (watching_) evaluate();
      releaseFrontWaiters();
    });
  };
  namer_ = std::make_unique<WindowNamer>(entries, onAnswer);
  processes_ =
      std::make_unique<EntryProcesses>(std::move(entries), onAnswer, toplevels_->socketPath());
}

WaylandApplications::~WaylandApplications() { toplevels_->onChange(nullptr); }

WindowNamingKey WaylandApplications::keyOf(const std::string& appId) const {
  // The app id is the application id the window carries; desktop shells also match it against
  // StartupWMClass, as a class. The process is not known before the entry is.
  WindowNamingKey key;
  key.className = appId;
  key.applicationId = appId;
  return key;
}

bool WaylandApplications::isXwayland(const WaylandToplevel& toplevel) {
  if (!display_ || !toplevel.appId) return false;
  // The answers hold while the same windows are open: asking the X display costs a round trip
  // per window, on every activation.
  std::vector<std::uint64_t> ids;
  for (const auto& each : toplevels_->toplevels()) ids.push_back(each.id);
  if (ids != xwaylandCacheIds_) {
    xwaylandCache_.clear();
    xwaylandCacheIds_ = std::move(ids);
  }
  if (const auto cached = xwaylandCache_.find(*toplevel.appId); cached != xwaylandCache_.end()) {
    return cached->second;
  }
  bool found = false;
  for (const XWindow window : display_->managedWindows()) {
    const auto hints = display_->applicationHints(window);
    if (hints.className == toplevel.appId || hints.instance == toplevel.appId) {
      found = true;
      break;
    }
  }
  xwaylandCache_[*toplevel.appId] = found;
  return found;
}

std::vector<std::string> WaylandApplications::nativeAppIds() {
  std::vector<std::string> appIds;
  std::set<std::string> seen;
  for (const auto& toplevel : toplevels_->toplevels()) {
    if (!toplevel.appId || seen.contains(*toplevel.appId)) continue;
    seen.insert(*toplevel.appId);
    if (!isXwayland(toplevel)) appIds.push_back(*toplevel.appId);
  }
  return appIds;
}

RunningApplicationRef WaylandApplications::nativeApplication(const std::string& appId,
                                                             bool* pending) {
  bool unknown = false;
  DesktopApplicationRef entry;
  std::optional<EntryProcesses::Process> process = compositorProcess(appId);
  if (namer_) {
    auto key = keyOf(appId);
    if (process) {
      key.pid = process->pid;
      key.startTime = process->startTime;
    }
    const auto naming = namer_->known(key);
    if (!naming) {
      unknown = true;
    } else if (naming->entry) {
      entry = naming->entry;
      if (!process) unknown = !processOfEntry(entry->id, process);
    }
  }
  if (pending != nullptr) *pending = unknown;
  return std::make_shared<ToplevelApplication>(toplevels_, sway_, appId, entry.get(), process);
}

std::optional<EntryProcesses::Process> WaylandApplications::compositorProcess(
    const std::string& appId) {
  for (const auto& toplevel : toplevels_->toplevels()) {
    if (toplevel.appId != appId || !toplevel.pid) continue;
    const auto stat = ProcApplications::readStat(*toplevel.pid);
    if (stat && !ProcApplications::isDead(*stat)) {
      return EntryProcesses::Process{*toplevel.pid, stat->startTime};
    }
  }
  return std::nullopt;
}

bool WaylandApplications::processOfEntry(const std::string& entryId,
                                         std::optional<EntryProcesses::Process>& process) {
  const auto answer = processes_->known(entryId);
  if (!answer) return false;
  if (!*answer) return true;
  const auto stat = ProcApplications::readStat((*answer)->pid);
  if (stat && !ProcApplications::isDead(*stat) && stat->startTime == (*answer)->startTime) {
    process = *answer;
    return true;
  }
  // That process has ended: another may run the program now.
  processes_->forget(entryId);
  processes_->known(entryId);
  return false;
}

RunningApplicationRef WaylandApplications::frontmostApplication() {
  auto application = frontApplication();
  if (startupRecordPending_) {
    startupRecordPending_ = false;
    if (application) {
      observers_.record(application->processIdentifier(), application);
    }
  }
  return application;
}

bool WaylandApplications::frontmostNamePending() {
  if (toplevels_->lost()) return x11_.frontmostNamePending();
  const auto active = toplevels_->activeToplevel();
  if (!active) return false;
  if (isXwayland(*active)) {
    x11_.frontmostApplication();
    return x11_.frontmostNamePending();
  }
  if (!active->appId || !namer_) return false;
  bool pending = false;
  nativeApplication(*active->appId, &pending);
  return pending;
}

void WaylandApplications::whenFrontmostNamed(std::chrono::steady_clock::time_point deadline,
                                             std::function<void()> then) {
  const auto active = toplevels_->activeToplevel();
  if (toplevels_->lost() || (active && isXwayland(*active))) {
    x11_.whenFrontmostNamed(deadline, std::move(then));
    return;
  }
  if (!frontmostNamePending()) {
    then();
    return;
  }
  frontWaiters_.add(toplevels_->executor(), deadline, std::move(then));
}

void WaylandApplications::releaseFrontWaiters() {
  if (frontWaiters_.empty()) return;
  frontWaiters_.release(frontmostNamePending());
}

RunningApplicationRef WaylandApplications::frontApplication() {
  if (toplevels_->lost()) return x11_.frontmostApplication();
  const auto active = toplevels_->activeToplevel();
  if (!active) return nullptr;
  if (isXwayland(*active)) return x11_.frontmostApplication();
  if (!active->appId) return nullptr;
  return nativeApplication(*active->appId);
}

std::shared_ptr<void> WaylandApplications::addActivationObserver(
    asio::any_io_executor mainExecutor, std::function<void(const ActivationNotification&)> body) {
  auto observer = observers_.add(mainExecutor, std::move(body));
  if (!watching_) {
    watching_ = true;
    // Every native window is named from now on, so that later calls find the namings known.
    for (const auto& appId : nativeAppIds()) nativeApplication(appId);
    x11Observer_ = x11_.addActivationObserver(
        mainExecutor, [this, alive = std::weak_ptr<int>(alive_)](const ActivationNotification& n) {
          if (alive.lock()) xActivated(n.application);
        });
    toplevels_->onChange([this] { evaluate(); });
    // The application in front now was activated before anyone listened. The namings go on
    // meanwhile, so the one the first frontmostApplication after this tells (the caller's
    // start-up record) counts as notified too.
    if (const auto application = frontApplication()) {
      observers_.record(application->processIdentifier(), application);
    }
    startupRecordPending_ = true;
  }
  return observer;
}

void WaylandApplications::xActivated(const RunningApplicationRef& application) {
  xPending_ = application;
  evaluate();
}

void WaylandApplications::evaluate() {
  if (observers_.empty()) return;
  if (toplevels_->lost()) {
    // The X display's own activations, as without a compositor's list.
    if (xPending_) report(std::exchange(xPending_, nullptr));
    return;
  }
  const auto active = toplevels_->activeToplevel();
  // A compositor passes through no activated window when the focus leaves for an empty
  // workspace or between two windows: no activation.
  if (!active) return;
  if (isXwayland(*active)) {
    awaitingNaming_.reset();
    // The X display reports an X client's activation (named as it names its windows); it may
    // come before or after the compositor's.
    if (xPending_) report(std::exchange(xPending_, nullptr));
    return;
  }
  if (!active->appId) return;
  bool pending = false;
  const auto application = nativeApplication(*active->appId, &pending);
  if (pending) {
    if (awaitingNaming_ != active->appId) {
      awaitingNaming_ = active->appId;
      namingDeadline_ = std::chrono::steady_clock::now() + DisplayApplications::namingBound;
      namingTimer_.expires_at(namingDeadline_);
      namingTimer_.async_wait([alive = std::weak_ptr<int>(alive_), this](std::error_code error) {
        if (!error && alive.lock()) evaluate();
      });
    }
    if (std::chrono::steady_clock::now() < namingDeadline_) return;
  } else {
    awaitingNaming_.reset();
  }
  report(application);
  // The next X client in front is an activation again, even of the one the X display last
  // reported.
  x11_.forgetLastActivation();
}

void WaylandApplications::report(const RunningApplicationRef& application) {
  if (application) observers_.tell(application->processIdentifier(), application);
}

std::vector<RunningApplicationRef> WaylandApplications::runningApplications() {
  auto applications = x11_.runningApplications();
  if (toplevels_->lost()) return applications;
  for (auto& application : applications) application = underSway(std::move(application));
  std::set<std::int32_t> listed;
  for (const auto& application : applications) listed.insert(application->processIdentifier());
  for (const auto& appId : nativeAppIds()) {
    auto application = nativeApplication(appId);
    const auto pid = application->processIdentifier();
    if (pid != noProcess && listed.contains(pid)) continue;
    listed.insert(pid);
    applications.push_back(std::move(application));
  }
  std::stable_sort(applications.begin(), applications.end(), [](const auto& a, const auto& b) {
    return a->processIdentifier() < b->processIdentifier();
  });
  return applications;
}

std::vector<RunningApplicationRef> WaylandApplications::runningApplicationsWithBundleIdentifier(
    const std::string& bundleId) {
  auto matching = x11_.runningApplicationsWithBundleIdentifier(bundleId);
  if (toplevels_->lost()) return matching;
  for (auto& application : matching) application = underSway(std::move(application));
  for (const auto& appId : nativeAppIds()) {
    auto application = nativeApplication(appId);
    if (application->bundleIdentifier() == bundleId) matching.push_back(std::move(application));
  }
  return matching;
}

void WaylandApplications::awaitNames(std::chrono::steady_clock::time_point deadline) {
  x11_.awaitNames(deadline);
  if (!namer_) return;
  // Each native app id, with the process the compositor gave (as nativeApplication takes it).
  using Listed = std::vector<std::pair<std::string, std::optional<EntryProcesses::Process>>>;
  auto listed = std::make_shared<std::promise<Listed>>();
  auto appIds = listed->get_future();
  asio::post(toplevels_->executor(), [alive = std::weak_ptr<int>(alive_), listed, this] {
    Listed each;
    if (alive.lock() && !toplevels_->lost()) {
      for (const auto& appId : nativeAppIds()) each.emplace_back(appId, compositorProcess(appId));
    }
    listed->set_value(std::move(each));
  });
  if (appIds.wait_until(deadline) != std::future_status::ready) return;
  for (const auto& [appId, process] : appIds.get()) {
    auto key = keyOf(appId);
    if (process) {
      key.pid = process->pid;
      key.startTime = process->startTime;
    }
    const auto naming = namer_->waitFor(key, deadline);
    if (naming && naming->entry && !process) processes_->waitFor(naming->entry->id, deadline);
  }
}

}  // namespace adapter
