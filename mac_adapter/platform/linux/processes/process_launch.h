// Process launch facts: a process's command line and the desktop entry it was launched from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// The words of a command line as /proc/<pid>/cmdline holds them (each ending in NUL), at most
/// `maxWords`; a last word without its NUL (the text was cut short) is left out.
std::vector<std::string> commandLineWords(std::string_view text, std::size_t maxWords);

/// The desktop file that GLib's launcher named in an environment block as
/// /proc/<pid>/environ holds it: GIO_LAUNCHED_DESKTOP_FILE, when GIO_LAUNCHED_DESKTOP_FILE_PID
/// there is `pid`. A process started by the launched one inherits both with the launched
/// one's pid, which names another process than itself: nothing then.
std::optional<std::string> launchedDesktopFileIn(std::string_view environment, std::int32_t pid);

/// The first words of process `pid`'s command line: at most 64 from its first 32 KiB; none
/// when it cannot be read.
std::vector<std::string> processCommandLine(std::int32_t pid);

/// The desktop file process `pid` was launched from (launchedDesktopFileIn), from the first
/// 128 KiB of its environment; readable only for the adapter's own user's processes.
std::optional<std::string> processLaunchedDesktopFile(std::int32_t pid);

}  // namespace adapter
