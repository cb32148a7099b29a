// File, bundle and home-directory queries on macOS: NSFileManager, Core Foundation's bundle
// reader, NSHomeDirectory.
#pragma once

#include <optional>
#include <string>

#include "mac_adapter/workspace.h"

namespace adapter::FileQueries {

/// Whether `path` exists and is a directory, links followed.
FileExistence existence(const std::string& path);
/// Every entry of the directory, hidden ones included, with the directory flag read along
/// with the listing; or the error's description.
DirectoryContents contentsOfDirectory(const std::string& path);
/// The name Finder shows for `path`; empty when there is none.
std::string displayName(const std::string& path);
/// The identifier of the bundle at `path`, read from its Info.plist at every call (never a
/// cached bundle); for a wrapper without Contents, that of the bundle its `WrappedBundle`
/// link leads to; nothing for no bundle or none declared.
std::optional<std::string> bundleIdentifier(const std::string& path);
/// The current user's home directory.
std::string homeDirectory();

}  // namespace adapter::FileQueries
