// The icon of a desktop entry: its Icon key as a file, or as a themed icon at the size drawn.
#pragma once

#include <memory>

#include "mac_adapter/platform/linux/desktop_entries/desktop_entry.h"
#include "mac_adapter/platform/linux/icons/linux_graphics.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// The icon image of `entry`, drawn through `graphics`: the file `Icon` names when it is an
/// absolute path; else the themed icon of that name, looked up for the size it is drawn at;
/// the generic application icon when there is no `Icon` or nothing usable. Never null.
std::unique_ptr<IconImage> desktopEntryIcon(LinuxGraphics& graphics, const DesktopEntry& entry);

}  // namespace adapter
