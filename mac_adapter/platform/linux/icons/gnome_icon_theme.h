// GNOME's icon theme setting, read through GSettings as GNOME's own programs read it.
#pragma once

#include <optional>
#include <string>

namespace adapter {

/// The value of `icon-theme` in the GSettings schema org.gnome.desktop.interface, through
/// the default schemas and settings backend (dconf on a GNOME desktop); its default when the
/// user never set it. Nothing, quietly, when GIO cannot be loaded, the schema is not
/// installed or lacks the key, or the value is empty.
std::optional<std::string> gnomeIconTheme();

/// The same from the compiled schemas in `schemaDirectory` and the settings kept in the key
/// file `settingsFile` (GIO's key-file backend), for tests.
std::optional<std::string> gnomeIconTheme(const std::string& schemaDirectory,
                                          const std::string& settingsFile);

}  // namespace adapter
