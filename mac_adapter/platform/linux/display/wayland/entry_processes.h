// EntryProcesses: the process running a desktop entry's program, found through /proc off the
// caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_catalog.h"
#include "mac_adapter/platform/linux/desktop_entries/window_entry_match.h"

namespace adapter {

/// Finds, for a Wayland window whose compositor does not tell its process, the process that
/// runs its desktop entry's program: of this user's processes whose executable is the program
/// of the entry's `Exec` (ExecPrograms::runningAs), the one started last among those whose
/// environment names the same compositor (WAYLAND_DISPLAY, below XDG_RUNTIME_DIR unless
/// absolute), else the one started last of all. The search reads other
/// processes' files, so it runs on a thread of its own, never the caller's: a stalled process
/// holds only that thread. Each answer is kept; a missing one is looked for again after
/// `refreshAfter`, a found one whenever the caller forgets it (its process ended). Safe to use
/// from any thread.
class EntryProcesses {
 public:
  using Entries = std::function<std::shared_ptr<const DesktopEntryCatalog>()>;
  static constexpr std::chrono::milliseconds refreshAfter{2000};

  /// A process: its pid and its start time (one incarnation).
  struct Process {
    std::int32_t pid = 0;
    std::uint64_t startTime = 0;
  };

  /// `entries` gives the desktop entries as they are now (called on the worker); `onFound` is
  /// called on the worker after each search whose answer is new; `compositorSocket` is the
  /// path of the session's compositor socket.
  EntryProcesses(Entries entries, std::function<void()> onFound, std::string compositorSocket);
  /// Stops taking work; a search in progress is left to end on its own.
  ~EntryProcesses();
  EntryProcesses(const EntryProcesses&) = delete;
  EntryProcesses& operator=(const EntryProcesses&) = delete;

  /// The answer for entry `entryId` when it has been looked for: the process, or nothing when
  /// none runs the program. Otherwise nothing at all, and it is being looked for.
  std::optional<std::optional<Process>> known(const std::string& entryId);
  /// Drops the answer for `entryId`, so that the next question looks again.
  void forget(const std::string& entryId);
  /// Waits until `entryId` has an answer or `deadline` passes. Never the main thread.
  bool waitFor(const std::string& entryId, std::chrono::steady_clock::time_point deadline);

  /// The process of this user (other than this one) that runs the program of `entryId` among
  /// `programs`, as above; reads /proc on the calling thread.
  static std::optional<Process> search(const ExecPrograms& programs, const std::string& entryId,
                                       const std::string& compositorSocket);

  /// The compositor socket that an environment block (NUL-separated `NAME=value` entries, as
  /// /proc/<pid>/environ holds it) names; nothing when it names none.
  static std::optional<std::string> compositorSocketOf(std::string_view environment);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace adapter
