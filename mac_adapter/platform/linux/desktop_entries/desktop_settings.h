// Desktop settings panes: the desktop's own settings program for a pane, started detached.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_core/command.h"

namespace adapter {

/// The commands (program and arguments) that open `pane` on the desktops that
/// `currentDesktop` names (XDG_CURRENT_DESKTOP: a colon-separated list, most specific first),
/// in the order to try them; empty where none of them has such a pane.
std::vector<std::vector<std::string>> settingsPaneCommands(std::string_view currentDesktop,
                                                           SettingsPane pane);

/// Starts `command` (the program found by findProgramInSearchPath, no shell) in a session of its
/// own, its standard streams on /dev/null, none of the caller's other descriptors, every signal
/// at its default disposition and none blocked, and reaps it when it ends (ProgramReaper: one
/// thread for all), calling `ended` (when given) on the reaping thread then. Its process id, or
/// nothing when it could not be started (no such program).
std::optional<pid_t> startDetached(const std::vector<std::string>& command,
                                   std::function<void()> ended = {});

/// Opens `pane` with the first of its commands for $XDG_CURRENT_DESKTOP that starts; false
/// when there is none or none starts. One launch at a time: a call that would start the very
/// program and arguments while an earlier launch of them is still running, or was started less
/// than settingsProgramStartup ago whatever its process did since, answers true from that
/// launch instead of starting another.
bool openSettingsPane(SettingsPane pane);

/// How long a settings program counts as starting after its launch.
inline constexpr std::chrono::milliseconds settingsProgramStartup{2000};

}  // namespace adapter
