// Browser associations: what the mimeapps.list files add to and take from the two types that make
// a browser, and how they combine with an entry's own MimeType.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac_adapter/platform/linux/desktop_entries/desktop_entry.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_catalog.h"

namespace adapter {

/// What one mimeapps.list says of `x-scheme-handler/https` and `text/html`: the desktop file IDs
/// (without `.desktop`) of its `[Added Associations]` and `[Removed Associations]`. Nothing
/// else of the file is kept.
struct BrowserAssociations {
  std::vector<std::string> addedHttps;
  std::vector<std::string> removedHttps;
  std::vector<std::string> addedHtml;
  std::vector<std::string> removedHtml;
  bool operator==(const BrowserAssociations&) const = default;
};

/// `bytes` read as a mimeapps.list with GLib's key-file reader; nothing when they are not a key
/// file, are larger than maxDesktopEntryBytes, or GLib cannot be loaded. Type keys compare
/// exactly, as GLib looks them up; IDs that do not end in `.desktop` name no entry.
std::optional<BrowserAssociations> readMimeAppsList(std::string_view bytes);

/// The folders whose mimeapps.list counts before the data directories' `applications/`, in
/// precedence order: $XDG_CONFIG_HOME (else `home`/.config), then each entry of
/// $XDG_CONFIG_DIRS (else /etc/xdg). Relative paths are left out, a folder named twice counts
/// once.
std::vector<std::string> associationConfigDirectories(const std::string& home);

/// What the application `id`, whose winning desktop file lies in the data directory at
/// `dataIndex` and declares `entry`, opens, as GLib decides it. `lists` holds the lists read
/// in precedence order: first `configCount` config folders', then one per data directory
/// (nothing where a folder has none). Each type is decided by the first list, in that order, that
/// adds or removes the ID (one that does both adds it); the entry's own `MimeType` counts as an
/// addition of its own data directory, after that directory's list. Lists of data directories
/// after the entry's play no part: they cannot reach an ID that a folder before them holds.
DesktopApplicationOpens opensWithAssociations(const std::vector<const BrowserAssociations*>& lists,
                                              std::size_t configCount, std::size_t dataIndex,
                                              const std::string& id, const DesktopEntry& entry);

}  // namespace adapter
