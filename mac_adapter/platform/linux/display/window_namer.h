// WindowNamer: names windows after their desktop entries on threads of its own, never the caller's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_catalog.h"
#include "mac_adapter/platform/linux/desktop_entries/window_entry_match.h"

namespace adapter {

/// What a window is named from: its process (pid and start time, one incarnation) and what
/// the window itself says (read from the display by the caller). A display without WM_CLASS
/// (a Wayland compositor) gives the application ID alone.
struct WindowNamingKey {
  std::int32_t pid = 0;
  std::uint64_t startTime = 0;
  std::optional<std::string> instance;
  std::optional<std::string> className;
  /// The application ID the window carries: X11's _GTK_APPLICATION_ID, a Wayland
  /// toplevel's `app_id`.
  std::optional<std::string> applicationId;
  /// What the window this one is transient for says, when that is a window of the same
  /// process (WindowApplicationFacts::transientFor).
  std::optional<WindowHints> transientFor;
  auto operator<=>(const WindowNamingKey&) const = default;
};

/// The naming of a window: the desktop entry it belongs to, or null when none does.
struct WindowNaming {
  DesktopApplicationRef entry;
};

/// Works out which desktop entry windows belong to (matchWindowApplication) away from the
/// calling thread: the desktop entries, the process's facts (its sandbox id, executable,
/// command line and launching entry: files of another process, which may sit on a file
/// system that never answers) and the programs of the entries' `Exec` are read on worker
/// threads (of the normal priority: events and listings wait for them), at most `maxWorkers`
/// at once. A process's facts are read by one worker at a time, so a process whose files hang
/// holds one worker and its own windows' namings, never another's nor the caller; a worker
/// held by a process's files longer than `stallAfter` no longer counts among the
/// `maxWorkers`, and another is started in its place, up to `maxThreads` in all. Each naming is
/// kept and given again at once; one older than `refreshAfter` is worked out again in the
/// background (the entries may have changed), and the old one is given until then. The `Exec`
/// programs are resolved once per catalog (ExecPrograms). Safe to use from any thread.
class WindowNamer {
 public:
  using Entries = std::function<std::shared_ptr<const DesktopEntryCatalog>()>;
  /// What the process `pid` tells about its application (sandboxId and executable).
  using ProcessFacts = std::function<WindowApplicationFacts(std::int32_t pid)>;

  static constexpr int maxWorkers = 4;
  static constexpr int maxThreads = 16;
  static constexpr std::chrono::milliseconds stallAfter{1000};
  static constexpr std::chrono::milliseconds refreshAfter{2000};

  /// `entries` gives the desktop entries as they are now (called on a worker); `onNamed` is
  /// called on a worker after each naming that is new or changed. `facts` reads a process's
  /// facts (/proc by default).
  WindowNamer(Entries entries, std::function<void()> onNamed,
              ProcessFacts facts = processFactsFromProc);
  /// Stops taking work and waits for workers reading the entries; workers held by another
  /// process's files are left to finish (or to end with the process).
  ~WindowNamer();
  WindowNamer(const WindowNamer&) = delete;
  WindowNamer& operator=(const WindowNamer&) = delete;

  /// The naming of `key` when it has been worked out; otherwise nothing, and it is being
  /// worked out (once, however often this is asked).
  std::optional<WindowNaming> known(const WindowNamingKey& key);

  /// Waits until `key` is named or `deadline` passes; the naming when known. For tests and
  /// threads that may wait, never the main thread.
  std::optional<WindowNaming> waitFor(const WindowNamingKey& key,
                                      std::chrono::steady_clock::time_point deadline);

  /// Waits until each of `keys` is named, or has been asked for longer than `patience` ago
  /// (its process's files may never answer), or `deadline` passes. Never the main thread.
  void awaitNamings(const std::vector<WindowNamingKey>& keys,
                    std::chrono::steady_clock::time_point deadline,
                    std::chrono::milliseconds patience);

  /// The sandbox id (/proc/<pid>/root/.flatpak-info, else the cgroup), the executable
  /// (/proc/<pid>/exe), the command line and the launching desktop file (processCommandLine,
  /// processLaunchedDesktopFile) of process `pid`.
  static WindowApplicationFacts processFactsFromProc(std::int32_t pid);

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state);
  static void watch(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace adapter
