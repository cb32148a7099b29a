// DisplayApplications: bundle processes from /proc, window owners from the display, activations.
#include "mac_adapter/platform/linux/display/display_applications.h"

#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <future>
#include <map>
#include <set>
#include <utility>

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform/linux/processes/proc_applications.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {

namespace {

/// The kernel's name of the process (its comm), when it is valid UTF-8.
std::optional<std::string> processName(std::int32_t pid) {
  auto text = readSmallFile("/proc/" + std::to_string(pid) + "/comm", 4096);
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '\n') text->pop_back();
  // A process may set its comm to arbitrary bytes, so a value that is empty or not UTF-8 once its
  // newlines are stripped counts as no name.
  if (text->empty() || !UnicodeText::isValidUTF8(*text)) return std::nullopt;
  return text;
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
  // The values are copied, so the entry need only live through this call. Its name replaces the
  // class or process name passed in, unless it is empty.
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
  // The start time tells a reused pid apart: an object made for pid 500 started at 1000 is
  // terminated when pid 500 now shows start 9000, though a live process has that pid. The result
  // is kept, so it never turns back to running.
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
    : display_(std::move(display)), infos_(infos), diagnostics_(std::move(diagnostics)) {
  // Without a display or entries both the timer and the namer stay null. Only a namer can make a
  // naming pending, and the timer is armed only for a pending naming, so neither is then used.
  if (!display_ || !entries) return;
  namingTimer_ = std::make_unique<asio::steady_timer>(display_->executor());
  // Namings that arrive together are looked at once.
  auto posted = std::make_shared<std::atomic<bool>>(false);
  namer_ = std::make_unique<WindowNamer>(
      std::move(entries),
      [executor = display_->executor(), alive = std::weak_ptr<int>(alive_), posted, this] {
        if (posted->exchange(true)) return;
        asio::post(executor, [alive, posted, this] {
          // Cleared before looking, so that a naming arriving during the look posts another one
          // instead of being missed. The flag is shared, so it can be touched before checking that
          // this object still exists.
          posted->store(false);
          if (!alive.lock()) return;
          if (!observers_.empty()) activeWindowChanged();
          releaseFrontWaiters();
        });
      });
}

DisplayApplications::~DisplayApplications() {
  // The display is shared and may outlive this object, while the callback set in
  // addActivationObserver() holds a bare pointer to it, so the callback is taken off here.
  if (display_) display_->onActiveWindowChange(nullptr);
}

RunningApplicationRef DisplayApplications::frontmostApplication() {
  // Cleared first, so that the early returns, and a bundle application, which leaves the flag
  // alone, end with nothing pending.
  frontPending_ = false;
  if (!display_) return nullptr;
  const auto window = display_->activeWindow();
  if (!window) return nullptr;
  const auto owner = ownerOf(*window);
  if (!owner) return nullptr;
  return applicationOf(*owner, *window, &frontPending_);
}

void DisplayApplications::whenFrontmostNamed(std::chrono::steady_clock::time_point deadline,
                                             std::function<void()> then) {
  // Called only for its effect on frontPending_, which may be stale from an earlier look. When
  // there is no naming to wait for, `then` runs inside this call and is not posted.
  if (namer_) frontmostApplication();
  if (!namer_ || !frontPending_) {
    then();
    return;
  }
  frontWaiters_.add(display_->executor(), deadline, std::move(then));
}

void DisplayApplications::releaseFrontWaiters() {
  if (frontWaiters_.empty()) return;
  frontmostApplication();
  frontWaiters_.release(frontPending_);
}

std::shared_ptr<void> DisplayApplications::addActivationObserver(
    asio::any_io_executor mainExecutor, std::function<void(const ActivationNotification&)> body) {
  auto observer = observers_.add(std::move(mainExecutor), std::move(body));
  if (!display_) return observer;  // nothing is ever activated
  // Set up once, by the first registration, and kept when the observers leave;
  // activeWindowChanged() returns at once while there are none.
  if (!watchingActivations_) {
    watchingActivations_ = true;
    // The application in front now was activated before anyone listened, as it is known now;
    // while its naming is pending, as it comes to be named (the start-up event waits for
    // that), without an activation of its own.
    if (const auto window = display_->activeWindow()) {
      if (const auto owner = ownerOf(*window)) {
        bool pending = false;
        if (const auto application = applicationOf(*owner, *window, &pending)) {
          observers_.record(*owner, application);
          if (pending) {
            initialPending_ = true;
            awaitingNaming_ = std::pair{*window, *owner};
            namingDeadline_ = std::chrono::steady_clock::now() + namingBound;
            armNamingTimer();
          }
        }
      }
    }
    // Every window is named from now on, so that later calls find the namings known; once
    // the caller is done, so that start-up does not wait for it.
    asio::post(display_->executor(), [alive = std::weak_ptr<int>(alive_), this] {
      // The result is thrown away; what counts is the lookups in the namer on the way. The empty
      // set skips no owner, so windows of bundle processes are included.
      if (alive.lock()) windowedApplications({});
    });
    display_->onActiveWindowChange([this] { activeWindowChanged(); });
  }
  return observer;
}

void DisplayApplications::activeWindowChanged() {
  if (observers_.empty()) return;
  // Window managers pass through None between two windows and when the desktop is clicked.
  const auto window = display_->activeWindow();
  if (!window) return;
  const auto owner = ownerOf(*window);
  if (!owner) return;
  bool pending = false;
  RunningApplicationRef application = applicationOf(*owner, *window, &pending);
  if (!application) return;
  if (pending) {
    const std::pair awaited{*window, *owner};
    // A new pair of window and owner starts a full wait. Repeated calls for the same pair keep its
    // first deadline, so they cannot put the report off.
    if (awaitingNaming_ != awaited) {
      awaitingNaming_ = awaited;
      namingDeadline_ = std::chrono::steady_clock::now() + namingBound;
      armNamingTimer();
    }
    // Within the bound nothing is recorded; the timer or an arriving naming calls this method
    // again. For a change at 0 ms, a naming that arrives at 300 ms is reported then, by name; if
    // none arrives, the call at 1000 ms goes on and reports the application unnamed.
    if (std::chrono::steady_clock::now() < namingDeadline_) return;
  } else {
    awaitingNaming_.reset();
  }
  // The flag is spent by the first report that gets this far. If the process is still the one
  // recorded at registration, its naming is recorded silently; if another application came to the
  // front first, that one is told as usual.
  const bool initial = std::exchange(initialPending_, false) && observers_.lastPid() == *owner;
  if (initial) {
    observers_.record(*owner, application);
  } else {
    observers_.tell(*owner, application);
  }
}

void DisplayApplications::armNamingTimer() {
  // Moving the expiry cancels a wait still outstanding, whose handler then gets an error and
  // returns without touching this object. The timer exists whenever a naming can be pending.
  namingTimer_->expires_at(namingDeadline_);
  namingTimer_->async_wait([alive = std::weak_ptr<int>(alive_), this](std::error_code error) {
    if (error || !alive.lock()) return;
    activeWindowChanged();
  });
}

std::optional<std::int32_t> DisplayApplications::ownerOf(XWindow window) {
  const auto owner = display_->windowOwners({window}).front();
  if (!owner || !liveProcess(*owner)) return std::nullopt;
  return owner;
}

RunningApplicationRef DisplayApplications::applicationOf(std::int32_t pid, XWindow window,
                                                         bool* pending) {
  // A bundle wins over any desktop entry. This path leaves `pending` untouched, so callers must
  // set it to false beforehand.
  if (auto bundleApplication = ProcApplications::forProcess(pid, infos_, diagnostics_)) {
    return withDisplay(std::move(bundleApplication));
  }
  // Read again, as the process may have ended since its pid was looked up; the start time ties the
  // naming key and the result to this incarnation of the pid.
  const auto stat = liveProcess(pid);
  if (!stat) return nullptr;
  return windowedApplication(pid, stat->startTime, {window}, pending);
}

RunningApplicationRef DisplayApplications::windowedApplication(std::int32_t pid,
                                                               std::uint64_t startTime,
                                                               const std::vector<XWindow>& windows,
                                                               bool* pending,
                                                               const std::string* bundleId) {
  std::optional<std::string> name;
  DesktopApplicationRef entry;
  bool unknown = false;
  // The name comes from the first window that has a class, the entry from the first window that
  // matches, and these may differ. With window A (naming unknown, class Foo) before window B
  // (entry org.foo), the loop ends at B: its entry is used and nothing is pending, although A's
  // naming is still unknown.
  for (const XWindow window : windows) {
    auto key = namingKey(pid, startTime, window);
    if (!name) name = key.className;
    if (!namer_) {
      if (name) break;
      continue;
    }
    const auto naming = namer_->known(key);
    if (!naming) {
      unknown = true;
    } else if (naming->entry && (bundleId == nullptr || naming->entry->id == *bundleId)) {
      entry = naming->entry;
      break;
    }
  }
  if (pending != nullptr) *pending = unknown && !entry;
  // A search by identifier takes a window whose naming is still unknown as no match, so such a
  // process is left out until the naming is known.
  if (bundleId != nullptr && !entry) return nullptr;
  if (!name) name = processName(pid);
  return std::make_shared<DisplayedApplication>(pid, startTime, std::move(name), display_,
                                                entry.get());
}

void DisplayApplications::awaitNames(std::chrono::steady_clock::time_point deadline) {
  if (!display_ || !namer_) return;
  // Shared with the posted handler, because this call may give up at the deadline and return
  // before the handler runs and fulfils the promise.
  auto keys = std::make_shared<std::promise<std::vector<WindowNamingKey>>>();
  auto listed = keys->get_future();
  // The display is read on its executor while this thread blocks. Called on the executor's own
  // thread, the wait would hold up the very handler it waits for and last until the deadline.
  asio::post(display_->executor(), [alive = std::weak_ptr<int>(alive_), keys, this] {
    keys->set_value(alive.lock() ? windowKeys() : std::vector<WindowNamingKey>{});
  });
  if (listed.wait_until(deadline) != std::future_status::ready) return;
  namer_->awaitNamings(listed.get(), deadline, namingBound);
}

std::vector<WindowNamingKey> DisplayApplications::windowKeys() {
  std::vector<WindowNamingKey> keys;
  const auto windows = display_->managedWindows();
  const auto owners = display_->windowOwners(windows);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!owners[i]) continue;
    const auto stat = liveProcess(*owners[i]);
    if (!stat) continue;
    keys.push_back(namingKey(*owners[i], stat->startTime, windows[i]));
  }
  return keys;
}

WindowNamingKey DisplayApplications::namingKey(std::int32_t pid, std::uint64_t startTime,
                                               XWindow window) {
  auto hints = display_->applicationHints(window);
  WindowNamingKey key{pid,
                      startTime,
                      std::move(hints.instance),
                      std::move(hints.className),
                      std::move(hints.gtkApplicationId),
                      std::nullopt};
  // A dialog is named as the window it belongs to: the last of its WM_TRANSIENT_FOR chain
  // within the process (a few steps at most, and never round a loop).
  std::optional<XWindow> owner = hints.transientFor;
  std::set<XWindow> seen{window};
  // Each step overwrites key.transientFor: for dialog A over B over C in one process, C's hints
  // remain; if C belongs to another process, the walk stops with B's. Since `seen` starts with the
  // window itself, a loop from A to B and back ends when inserting A again fails.
  for (int step = 0; owner && step < 8 && seen.insert(*owner).second; ++step) {
    if (display_->windowOwners({*owner}).front() != pid) break;
    auto ownerHints = display_->applicationHints(*owner);
    key.transientFor = WindowHints{std::move(ownerHints.instance), std::move(ownerHints.className),
                                   std::move(ownerHints.gtkApplicationId)};
    owner = ownerHints.transientFor;
  }
  return key;
}

RunningApplicationRef DisplayApplications::withDisplay(RunningApplicationRef bundleApplication) {
  if (!display_) return bundleApplication;
  return std::make_shared<DisplayedApplication>(std::move(bundleApplication), display_);
}

std::vector<RunningApplicationRef> DisplayApplications::windowedApplications(
    const std::set<std::int32_t>& listed, const std::string* bundleId) {
  std::vector<RunningApplicationRef> applications;
  const auto windows = display_->managedWindows();
  const auto owners = display_->windowOwners(windows);
  // Each other owner once, with its windows in the manager's order.
  std::map<std::int32_t, std::vector<XWindow>> owned;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!owners[i] || listed.contains(*owners[i])) continue;
    owned[*owners[i]].push_back(windows[i]);
  }
  // The map runs by ascending pid, which gives the result its order, and each process's start time
  // is read once for all its windows.
  for (const auto& [pid, own] : owned) {
    const auto stat = liveProcess(pid);
    if (!stat) continue;
    if (auto application = windowedApplication(pid, stat->startTime, own, nullptr, bundleId)) {
      applications.push_back(std::move(application));
    }
  }
  return applications;
}

std::vector<RunningApplicationRef> DisplayApplications::runningApplications() {
  return runningApplications(bundleProcesses());
}

std::vector<RunningApplicationRef> DisplayApplications::bundleProcesses() {
  return ProcApplications::list(infos_, diagnostics_, prohibitedPid_.load());
}

std::vector<RunningApplicationRef> DisplayApplications::runningApplications(
    std::vector<RunningApplicationRef> bundleProcesses) {
  std::vector<RunningApplicationRef> applications;
  std::set<std::int32_t> listed;
  for (auto& application : bundleProcesses) {
    // The pid is noted before the application is moved from. It keeps windowedApplications() from
    // listing a bundle process a second time for its windows.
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
    // Bundle processes are noted whether they match or not, so that one with another identifier is
    // not reported through a desktop entry its windows match.
    listed.insert(application->processIdentifier());
    if (application->bundleIdentifier() == bundleId) {
      matching.push_back(withDisplay(std::move(application)));
    }
  }
  // Without a namer no process takes an identifier from a desktop entry, so nothing besides the
  // bundle processes can match.
  if (!display_ || !namer_) return matching;
  for (auto& application : windowedApplications(listed, &bundleId)) {
    matching.push_back(std::move(application));
  }
  std::stable_sort(matching.begin(), matching.end(), [](const auto& a, const auto& b) {
    return a->processIdentifier() < b->processIdentifier();
  });
  return matching;
}

}  // namespace adapter
