// Sandbox identity: the application id that Flatpak or Snap gave a process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace adapter {

/// The Flatpak application id in the text of a `.flatpak-info` file: the `name` key of its
/// `[Application]` group; nothing when absent or empty.
std::optional<std::string> flatpakIdFromInfo(std::string_view info);

/// The application id that the text of /proc/<pid>/cgroup carries: a Flatpak's
/// `app-flatpak-<id>-<number>.scope` (its id), or a Snap's `snap.<name>.<app>...` scope (its
/// snap name); nothing for any other process.
std::optional<std::string> sandboxIdFromCgroup(std::string_view cgroup);

/// The application id of process `pid` when it runs in a Flatpak or Snap sandbox: the
/// `.flatpak-info` inside its root when that can be read (only for the adapter's own user's
/// processes), else its cgroup, which the sandbox launchers name after the application and
/// which any process may read.
std::optional<std::string> sandboxApplicationId(std::int32_t pid);

}  // namespace adapter
