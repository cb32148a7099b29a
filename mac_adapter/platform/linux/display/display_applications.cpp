// DisplayApplications: bundle processes from /proc, window owners from the display, activations.
#include "mac_adapter/platform/linux/display/display_applications.h"

#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <map>
#include <set>
#include <utility>

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform/linux/desktop_entries/window_entry_match.h"
#include "mac_adapter/platform/linux/processes/proc_applications.h"
#include "mac_adapter/platform/linux/processes/sandbox_identity.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {

namespace {

/// The kernel's name of the process (its comm), when it is valid UTF-8.
std::optional<std::string> processName(std::int32_t pid) {
  auto text = readSmallFile("/proc/" + std::to_string(pid) + "/comm", 4096);
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '\n') text->pop_back();
  if (text->empty() || !UnicodeText::isValidUTF8(*text)) return std::nullopt;
  return text;
}

/// The path of the process's executable, when it can be read.
std::optional<std::string> executableOf(std::int32_t pid) {
  char buffer[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const auto length = readlink(link.c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(length));
  // A replaced executable (a package upgraded under a running program) reads so.
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

/// The live incarnation of process `pid`, or nothing when it cannot be found.
std::optional<ProcessStat> liveProcess(std::int32_t pid) {
  auto stat = ProcApplications::readStat(pid);
  if (!stat || ProcApplications::isDead(*stat)) return std::nullopt;
  return stat;
}

}  // namespace

// --- DisplayedApplication ----------------------------------------------------------------

DisplayedApplication::DisplayedApplication(RunningApplicationRef bundleApplication,
                                           std::shared_ptr<X11Display> display)
    : bundleApplication_(std::move(bundleApplication)),
      pid_(bundleApplication_->processIdentifier()),
      display_(std::move(display)) {}

DisplayedApplication::DisplayedApplication(std::int32_t pid, std::uint64_t startTime,
                                           std::optional<std::string> name,
                                           std::shared_ptr<X11Display> display,
                                           const DesktopApplication* entry)
    : pid_(pid), startTime_(startTime), name_(std::move(name)), display_(std::move(display)) {
  if (entry != nullptr) {
    entryId_ = entry->id;
    entryPath_ = entry->path;
    if (!entry->entry.name.empty()) name_ = entry->entry.name;
  }
}

std::optional<std::string> DisplayedApplication::bundleIdentifier() const {
  return bundleApplication_ ? bundleApplication_->bundleIdentifier() : entryId_;
}

std::optional<std::string> DisplayedApplication::localizedName() const {
  return bundleApplication_ ? bundleApplication_->localizedName() : name_;
}

std::optional<std::string> DisplayedApplication::bundlePath() const {
  return bundleApplication_ ? bundleApplication_->bundlePath() : entryPath_;
}

ActivationPolicy DisplayedApplication::activationPolicy() const {
  return bundleApplication_ ? bundleApplication_->activationPolicy() : ActivationPolicy::regular;
}

bool DisplayedApplication::isTerminated() const {
  if (bundleApplication_) return bundleApplication_->isTerminated();
  if (terminated_) return true;
  const auto stat = liveProcess(pid_);
  terminated_ = !stat || stat->startTime != startTime_;
  return terminated_;
}

std::vector<XWindow> DisplayedApplication::windows() const {
  // Not only the managed windows: without a window manager that list is empty (or stale)
  // while the windows are still on the screen.
  const auto candidates = display_->clientWindows();
  const auto owners = display_->windowOwners(candidates);
  std::vector<XWindow> own;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (owners[i] == pid_) own.push_back(candidates[i]);
  }
  return own;
}

bool DisplayedApplication::isHidden() const {
  const auto shown = display_->windowsShown(windows());
  return std::none_of(shown.begin(), shown.end(), [](bool isShown) { return isShown; });
}

bool DisplayedApplication::hide() { return display_->iconify(windows()) > 0; }

// --- DisplayApplications -----------------------------------------------------------------

DisplayApplications::DisplayApplications(std::shared_ptr<X11Display> display,
                                         BundleInfoCache& infos, Diagnostics diagnostics,
                                         DesktopEntries entries)
    : display_(std::move(display)),
      infos_(infos),
      diagnostics_(std::move(diagnostics)),
      entries_(std::move(entries)) {}

DisplayApplications::~DisplayApplications() {
  if (display_) display_->onActiveWindowChange(nullptr);
}

RunningApplicationRef DisplayApplications::frontmostApplication() {
  if (!display_) return nullptr;
  const auto window = display_->activeWindow();
  if (!window) return nullptr;
  const auto owner = ownerOf(*window);
  if (!owner) return nullptr;
  return applicationOf(*owner, *window);
}

std::shared_ptr<void> DisplayApplications::addActivationObserver(
    asio::any_io_executor mainExecutor, std::function<void(const ActivationNotification&)> body) {
  auto observer = std::make_shared<Observer>(Observer{std::move(mainExecutor), std::move(body)});
  if (!display_) return observer;  // nothing is ever activated
  observers_.push_back(observer);
  if (!watchingActivations_) {
    watchingActivations_ = true;
    // The application in front now was activated before anyone listened.
    if (const auto window = display_->activeWindow()) lastNotified_ = ownerOf(*window);
    display_->onActiveWindowChange([this] { activeWindowChanged(); });
  }
  return observer;
}

void DisplayApplications::activeWindowChanged() {
  std::erase_if(observers_, [](const auto& observer) { return observer.expired(); });
  if (observers_.empty()) return;
  // Window managers pass through None between two windows and when the desktop is clicked.
  const auto window = display_->activeWindow();
  if (!window) return;
  const auto owner = ownerOf(*window);
  if (!owner || owner == lastNotified_) return;
  RunningApplicationRef application = applicationOf(*owner, *window);
  if (!application) return;
  lastNotified_ = owner;
  for (const auto& weak : observers_) {
    auto observer = weak.lock();
    if (!observer) continue;
    asio::post(observer->executor,
               [observer, application] { observer->body(ActivationNotification{application}); });
  }
}

std::optional<std::int32_t> DisplayApplications::ownerOf(XWindow window) {
  const auto owner = display_->windowOwners({window}).front();
  if (!owner || !liveProcess(*owner)) return std::nullopt;
  return owner;
}

RunningApplicationRef DisplayApplications::applicationOf(std::int32_t pid, XWindow window) {
  if (auto bundleApplication = ProcApplications::forProcess(pid, infos_, diagnostics_)) {
    return withDisplay(std::move(bundleApplication));
  }
  return bareApplication(pid, window);
}

RunningApplicationRef DisplayApplications::bareApplication(std::int32_t pid, XWindow window) {
  const auto stat = liveProcess(pid);
  if (!stat) return nullptr;
  const auto entries = desktopEntries();
  return windowedApplication(pid, stat->startTime, {window}, entries.get());
}

std::shared_ptr<const DesktopEntryCatalog> DisplayApplications::desktopEntries() {
  return entries_ ? entries_() : nullptr;
}

RunningApplicationRef DisplayApplications::windowedApplication(std::int32_t pid,
                                                               std::uint64_t startTime,
                                                               const std::vector<XWindow>& windows,
                                                               const DesktopEntryCatalog* entries) {
  std::optional<std::string> name;
  const DesktopApplication* entry = nullptr;
  WindowApplicationFacts facts;
  if (entries != nullptr) {
    facts.sandboxId = sandboxApplicationId(pid);
    facts.executable = executableOf(pid);
  }
  for (const XWindow window : windows) {
    auto hints = display_->applicationHints(window);
    if (!name) name = hints.className;
    if (entries == nullptr) {
      if (name) break;
      continue;
    }
    facts.gtkApplicationId = std::move(hints.gtkApplicationId);
    facts.wmInstance = std::move(hints.instance);
    facts.wmClass = std::move(hints.className);
    entry = matchWindowApplication(*entries, facts);
    if (entry != nullptr) break;
  }
  if (!name) name = processName(pid);
  return std::make_shared<DisplayedApplication>(pid, startTime, std::move(name), display_, entry);
}

RunningApplicationRef DisplayApplications::withDisplay(RunningApplicationRef bundleApplication) {
  if (!display_) return bundleApplication;
  return std::make_shared<DisplayedApplication>(std::move(bundleApplication), display_);
}

std::vector<RunningApplicationRef> DisplayApplications::windowedApplications(
    const std::set<std::int32_t>& listed) {
  std::vector<RunningApplicationRef> applications;
  const auto windows = display_->managedWindows();
  const auto owners = display_->windowOwners(windows);
  // Each other owner once, with its windows in the manager's order.
  std::map<std::int32_t, std::vector<XWindow>> owned;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!owners[i] || listed.contains(*owners[i])) continue;
    owned[*owners[i]].push_back(windows[i]);
  }
  if (owned.empty()) return applications;
  const auto entries = desktopEntries();
  for (const auto& [pid, own] : owned) {
    const auto stat = liveProcess(pid);
    if (!stat) continue;
    applications.push_back(windowedApplication(pid, stat->startTime, own, entries.get()));
  }
  return applications;
}

std::vector<RunningApplicationRef> DisplayApplications::runningApplications() {
  std::vector<RunningApplicationRef> applications;
  std::set<std::int32_t> listed;
  for (auto& application : ProcApplications::list(infos_, diagnostics_, prohibitedPid_.load())) {
    listed.insert(application->processIdentifier());
    applications.push_back(withDisplay(std::move(application)));
  }
  if (!display_) return applications;
  for (auto& application : windowedApplications(listed)) {
    applications.push_back(std::move(application));
  }
  std::stable_sort(applications.begin(), applications.end(), [](const auto& a, const auto& b) {
    return a->processIdentifier() < b->processIdentifier();
  });
  return applications;
}

std::vector<RunningApplicationRef> DisplayApplications::runningApplicationsWithBundleIdentifier(
    const std::string& bundleId) {
  std::vector<RunningApplicationRef> matching;
  std::set<std::int32_t> listed;
  for (auto& application : ProcApplications::list(infos_, diagnostics_, prohibitedPid_.load())) {
    listed.insert(application->processIdentifier());
    if (application->bundleIdentifier() == bundleId) {
      matching.push_back(withDisplay(std::move(application)));
    }
  }
  if (!display_) return matching;
  // Only a desktop file ID can name windowed processes; bundle identifiers need not wait
  // for the desktop entries.
  const auto entries = desktopEntries();
  if (!entries || entries->withIdentifier(bundleId) == nullptr) return matching;
  for (auto& application : windowedApplications(listed)) {
    if (application->bundleIdentifier() == bundleId) matching.push_back(std::move(application));
  }
  std::stable_sort(matching.begin(), matching.end(), [](const auto& a, const auto& b) {
    return a->processIdentifier() < b->processIdentifier();
  });
  return matching;
}

}  // namespace adapter
