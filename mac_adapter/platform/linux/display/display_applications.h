// DisplayApplications: running applications as /proc and the X display show them together.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mac_adapter/platform/linux/bundles/bundle_info_cache.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_catalog.h"
#include "mac_adapter/platform/linux/display/activation_observers.h"
#include "mac_adapter/platform/linux/display/front_waiters.h"
#include "mac_adapter/platform/linux/display/window_namer.h"
#include "mac_adapter/platform/linux/display/x11_display.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// A running application whose hidden state and hiding go through its windows on the
/// display: a bundle application from /proc, or a process without a bundle that owns
/// managed windows. Main thread only.
class DisplayedApplication : public RunningApplication {
 public:
  /// The bundle application `bundleApplication` (its identity and termination are its own).
  DisplayedApplication(RunningApplicationRef bundleApplication,
                       std::shared_ptr<X11Display> display);
  /// The process `pid`, started at `startTime`, without a bundle: regular policy, named
  /// `name`; with `entry`, the desktop entry its windows belong to, it takes the entry's
  /// desktop file ID and path as its bundle identifier and path.
  DisplayedApplication(std::int32_t pid, std::uint64_t startTime, std::optional<std::string> name,
                       std::shared_ptr<X11Display> display,
                       const DesktopApplication* entry = nullptr);

  std::optional<std::string> bundleIdentifier() const override;
  std::optional<std::string> localizedName() const override;
  std::optional<std::string> bundlePath() const override;
  std::int32_t processIdentifier() const override { return pid_; }
  ActivationPolicy activationPolicy() const override;
  /// True when none of the process's client windows (X11Display::clientWindows) is shown:
  /// so also without windows, and once the display is lost, but never while one of them is
  /// viewable and no window manager runs.
  bool isHidden() const override;
  /// True once the process is gone, a zombie, or its pid belongs to another process.
  bool isTerminated() const override;
  /// Asks the window manager to iconify each of the process's client windows; true when
  /// at least one request was sent (whether a window manager runs to obey it or not).
  bool hide() override;

 private:
  std::vector<XWindow> windows() const;

  RunningApplicationRef bundleApplication_;
  std::int32_t pid_;
  std::uint64_t startTime_ = 0;
  std::optional<std::string> name_;
  std::optional<std::string> entryId_;
  std::optional<std::string> entryPath_;
  std::shared_ptr<X11Display> display_;
  mutable bool terminated_ = false;
};

/// The application calls of the Linux workspace. Without a display: the bundle processes
/// of /proc, no frontmost application and no activation. With one: also the processes that
/// own managed windows, the owner of the active window in front, and activations from the
/// window manager's changes of the active window. Main thread only.
///
/// A window-owning process without a bundle that belongs to a desktop entry (see
/// matchWindowApplication: its windows' _GTK_APPLICATION_ID and WM_CLASS, its sandbox's
/// application id, its executable) is named by the entry: its desktop file ID, its localised
/// `Name` and its desktop file. Others are named after their windows' WM_CLASS class, else
/// their process name. The namings are worked out by a WindowNamer, never on the calling
/// (main) thread: every call answers from the namings known, and a window whose naming is
/// not known yet is taken as named by none. An activation of such a window waits for its
/// naming up to namingBound, and is reported unnamed after that; whenever the application
/// in front is then named otherwise than last reported (its naming became known or changed),
/// that is reported as another activation. The windows on the display when the first
/// observer registers are named at once.
class DisplayApplications {
 public:
  using Diagnostics = std::function<void(std::string_view)>;
  /// How long an activation waits for its window's naming before it is reported unnamed.
  static constexpr std::chrono::milliseconds namingBound{1000};

  /// The desktop entries as they are now; called on the naming threads only.
  using DesktopEntries = std::function<std::shared_ptr<const DesktopEntryCatalog>()>;

  /// `display` may be null; `infos` must outlive this object; without `entries` no window
  /// is named after a desktop entry.
  DisplayApplications(std::shared_ptr<X11Display> display, BundleInfoCache& infos,
                      Diagnostics diagnostics, DesktopEntries entries = nullptr);
  ~DisplayApplications();
  DisplayApplications(const DisplayApplications&) = delete;
  DisplayApplications& operator=(const DisplayApplications&) = delete;

  /// The application owning the active window; null when there is none, it is None, or
  /// its owner cannot be found.
  RunningApplicationRef frontmostApplication();

  /// Any thread: whether frontmostApplication() is null for good, there being no display (which
  /// is given at construction, once).
  bool neverHasFrontmost() const { return !display_; }

  /// Whether the application that frontmostApplication() last gave was named before the
  /// naming of its window was known.
  bool frontmostNamePending() const { return frontPending_; }

  /// Calls `then` on the main thread once the window in front is named, or at `deadline`:
  /// right away when it is named already or nothing names windows.
  void whenFrontmostNamed(std::chrono::steady_clock::time_point deadline,
                          std::function<void()> then);

  /// Posts `body` to `mainExecutor` once per activation: each time the active window
  /// changes to a window of another application than the one last notified, or the one in
  /// front comes to be named otherwise (starting with the one in front at the first
  /// registration). A change to None is no activation. The registration lasts while the
  /// returned token lives.
  std::shared_ptr<void> addActivationObserver(
      asio::any_io_executor mainExecutor, std::function<void(const ActivationNotification&)> body);

  /// The bundle processes and the other processes owning managed windows, by pid.
  std::vector<RunningApplicationRef> runningApplications();
  /// Any thread: the bundle processes, as runningApplications(processes) takes them. Reading
  /// /proc takes a millisecond or more, which the main thread need not wait for.
  std::vector<RunningApplicationRef> bundleProcesses();
  /// runningApplications() with its bundle processes given (by bundleProcesses(), a moment
  /// before).
  std::vector<RunningApplicationRef> runningApplications(
      std::vector<RunningApplicationRef> bundleProcesses);

  /// Reports process `pid` (the adapter's own, once it gave up its presence) as prohibited
  /// from now on.
  void prohibitProcess(std::int32_t pid) { prohibitedPid_.store(pid); }

  /// Any thread but the main one: returns once the windows on the display now are named,
  /// or at `deadline`; a window whose naming has been asked for longer than namingBound is
  /// not waited for (its process's files may never answer).
  void awaitNames(std::chrono::steady_clock::time_point deadline);

  /// Forgets the application last notified, so that the next change of the active window
  /// to any application is an activation: for a session whose other windows (a Wayland
  /// compositor's) took the front in between.
  void forgetLastActivation() { observers_.forget(); }

  /// The bundle processes with that identifier, and the window-owning processes one of
  /// whose windows is named after the desktop entry with that desktop file ID, by pid.
  std::vector<RunningApplicationRef> runningApplicationsWithBundleIdentifier(
      const std::string& bundleId);

 private:

  void activeWindowChanged();
  void armNamingTimer();
  /// Calls the waiters of whenFrontmostNamed whose wait is over: all when the window in front
  /// is named, else those past their deadline.
  void releaseFrontWaiters();
  /// The owner of `window` when its process exists.
  std::optional<std::int32_t> ownerOf(XWindow window);
  /// The application of process `pid`, named after `window` when it has no bundle;
  /// `pending` (when given) is set when the window's naming is not known yet.
  RunningApplicationRef applicationOf(std::int32_t pid, XWindow window, bool* pending = nullptr);
  /// The application of process `pid` (alive, started at `startTime`) without a bundle,
  /// owning `windows` (at least one): by the first of them named after a desktop entry
  /// (only `bundleId`'s, when given), else by their first class. `pending` as above.
  RunningApplicationRef windowedApplication(std::int32_t pid, std::uint64_t startTime,
                                            const std::vector<XWindow>& windows,
                                            bool* pending = nullptr,
                                            const std::string* bundleId = nullptr);
  /// The other processes owning managed windows: not in `listed`, alive, by pid; with
  /// `bundleId`, only those one of whose windows is named after that desktop file ID.
  std::vector<RunningApplicationRef> windowedApplications(const std::set<std::int32_t>& listed,
                                                          const std::string* bundleId = nullptr);
  RunningApplicationRef withDisplay(RunningApplicationRef bundleApplication);
  /// The naming keys of the managed windows of processes without a bundle.
  std::vector<WindowNamingKey> windowKeys();
  /// The naming key of `window`, owned by process `pid` started at `startTime`.
  WindowNamingKey namingKey(std::int32_t pid, std::uint64_t startTime, XWindow window);

  std::shared_ptr<X11Display> display_;
  BundleInfoCache& infos_;
  Diagnostics diagnostics_;
  /// Lives while this object does; namings and timers check it on the main thread.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<WindowNamer> namer_;
  std::atomic<std::int32_t> prohibitedPid_{0};
  ActivationObservers observers_;
  bool watchingActivations_ = false;
  /// The active window (and owner) whose naming an activation waits for, and until when.
  std::optional<std::pair<XWindow, std::int32_t>> awaitingNaming_;
  std::chrono::steady_clock::time_point namingDeadline_;
  std::unique_ptr<asio::steady_timer> namingTimer_;
  /// Whether the application in front at the first registration was reported before its
  /// naming was known: its naming, once known, is no activation of its own.
  bool initialPending_ = false;
  bool frontPending_ = false;
  FrontWaiters frontWaiters_{[this] { releaseFrontWaiters(); }};
};

}  // namespace adapter
