// Desktop settings panes: the desktop's own settings program for a pane, started detached.
#pragma once

#include <sys/types.h>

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

/// Starts `command` (the program looked up in $PATH, no shell) in a session of its own, its
/// standard streams on /dev/null and none of the caller's other descriptors, and reaps it when
/// it ends. Its process id, or nothing when it could not be started (no such program).
std::optional<pid_t> startDetached(const std::vector<std::string>& command);

/// Opens `pane` with the first of its commands for $XDG_CURRENT_DESKTOP that starts; false
/// when there is none or none starts.
bool openSettingsPane(SettingsPane pane);

}  // namespace adapter
