// WaylandApplications: running applications, frontmost and activations of a Wayland session.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/platform/linux/display/activation_observers.h"
#include "mac_adapter/platform/linux/display/display_applications.h"
#include "mac_adapter/platform/linux/display/front_waiters.h"
#include "mac_adapter/platform/linux/display/wayland/entry_processes.h"
#include "mac_adapter/platform/linux/display/wayland/sway_ipc.h"
#include "mac_adapter/platform/linux/display/wayland/wayland_toplevels.h"
#include "mac_adapter/platform/linux/display/window_namer.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// The application calls of the workspace on a Wayland session whose compositor lists its
/// windows (WaylandToplevels). The compositor's list is the one view of what is in front: its
/// activated window is the frontmost, whether it is a native Wayland window or an X client's
/// through Xwayland. An Xwayland window (its app id is the class of a window on the X display)
/// is the X display's, and is named, hidden and reported as DisplayApplications does; a native
/// window belongs to the application named by WindowNamer with its app id as the application
/// id the window carries, and its process is the compositor's answer where it gives one, else
/// the process running that entry's program (EntryProcesses), else none (pid -1). Under sway
/// an X client's application is hidden and hides as sway shows its windows. Once the
/// compositor's connection is lost, everything is the X display's. Main thread only.
class WaylandApplications {
 public:
  using DesktopEntries = DisplayApplications::DesktopEntries;

  /// `toplevels` is the compositor's list (not null); `display` the X display (Xwayland) or
  /// null, `x11` its applications, which must outlive this object; `sway` sway's IPC, when it
  /// runs.
  WaylandApplications(std::shared_ptr<WaylandToplevels> toplevels,
                      std::shared_ptr<X11Display> display, DisplayApplications& x11,
                      DesktopEntries entries, std::shared_ptr<SwayIpc> sway);
  ~WaylandApplications();
  WaylandApplications(const WaylandApplications&) = delete;
  WaylandApplications& operator=(const WaylandApplications&) = delete;

  /// The application of the activated window; null when none is activated. The first call
  /// after the first observer registered also takes its answer as the one last notified.
  RunningApplicationRef frontmostApplication();

  /// Whether the application in front is still being named: its native windows' naming (or,
  /// for an X client's window, the X display's) is not known yet.
  bool frontmostNamePending();

  /// Calls `then` on the main thread once the application in front is named, or at
  /// `deadline`: right away when it is named already or nothing names windows.
  void whenFrontmostNamed(std::chrono::steady_clock::time_point deadline,
                          std::function<void()> then);
  /// As DisplayApplications::addActivationObserver, over both kinds of windows: a change of
  /// the activated window to one of another application than the one last notified.
  std::shared_ptr<void> addActivationObserver(
      asio::any_io_executor mainExecutor, std::function<void(const ActivationNotification&)> body);
  /// The X display's applications, then the native windows' applications not among them.
  std::vector<RunningApplicationRef> runningApplications();
  std::vector<RunningApplicationRef> runningApplicationsWithBundleIdentifier(
      const std::string& bundleId);
  /// Waits for the namings of the windows of both kinds (never on the main thread).
  void awaitNames(std::chrono::steady_clock::time_point deadline);

 private:

  /// Whether `toplevel` is an X client's window: its app id is the class (or instance) of a
  /// managed window of the X display.
  bool isXwayland(const WaylandToplevel& toplevel);
  /// The application of the native windows with app id `appId`; `pending` set when its
  /// naming or its process is still being worked out.
  RunningApplicationRef nativeApplication(const std::string& appId, bool* pending = nullptr);
  /// The live process that the compositor says a window with app id `appId` belongs to.
  std::optional<EntryProcesses::Process> compositorProcess(const std::string& appId);
  /// The process running entry `entryId`'s program into `process` (left empty when none
  /// runs it); false while it is still being looked for.
  bool processOfEntry(const std::string& entryId, std::optional<EntryProcesses::Process>& process);
  /// The app ids of the native windows, each once, in the compositor's order.
  std::vector<std::string> nativeAppIds();
  RunningApplicationRef frontApplication();
  /// The X display's application `x11` as sway shows its windows, when sway runs.
  RunningApplicationRef underSway(RunningApplicationRef x11) const;
  void evaluate();
  /// Calls the waiters of whenFrontmostNamed whose wait is over.
  void releaseFrontWaiters();
  void xActivated(const RunningApplicationRef& application);
  void report(const RunningApplicationRef& application);
  WindowNamingKey keyOf(const std::string& appId) const;

  std::shared_ptr<WaylandToplevels> toplevels_;
  std::shared_ptr<X11Display> display_;
  DisplayApplications& x11_;
  std::shared_ptr<SwayIpc> sway_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<WindowNamer> namer_;
  std::unique_ptr<EntryProcesses> processes_;
  ActivationObservers observers_;
  std::shared_ptr<void> x11Observer_;
  bool watching_ = false;
  bool startupRecordPending_ = false;
  /// The X display's last activation not yet reported: its window's activation by the
  /// compositor may come after it.
  RunningApplicationRef xPending_;
  /// isXwayland's answers by app id, for the windows (by id) open when they were found.
  std::map<std::string, bool> xwaylandCache_;
  std::vector<std::uint64_t> xwaylandCacheIds_;
  std::optional<std::string> awaitingNaming_;
  std::chrono::steady_clock::time_point namingDeadline_;
  asio::steady_timer namingTimer_;
  FrontWaiters frontWaiters_{[this] { releaseFrontWaiters(); }};
};

}  // namespace adapter
