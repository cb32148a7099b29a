// The platform-neutral rules of the application list: scan roots, bundle paths, browsers, inventory.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_core/adapter_protocol.h"

namespace adapter {

/// The raw material of one inventory entry.
struct AppCandidate {
  std::optional<std::string> bundleId;
  std::string name;
  std::string path;
  bool operator==(const AppCandidate&) const = default;
};

/// One entry of a directory listing.
struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
  bool operator==(const DirectoryEntry&) const = default;
};

namespace AppScanner {
/// Lists a directory; nothing when it cannot be listed.
using ListDirectory = std::function<std::optional<std::vector<DirectoryEntry>>(const std::string&)>;

/// The five roots: /Applications, /Applications/Utilities, /System/Applications,
/// /System/Applications/Utilities and `home` + "/Applications" (plain concatenation).
std::vector<std::string> roots(std::string_view home);

/// The bundle paths found in `roots`, at most one level below each root, in listing
/// order, without de-duplication. Calls `list` synchronously and does not keep it.
std::vector<std::string> appPaths(const std::vector<std::string>& roots, const ListDirectory& list);
}  // namespace AppScanner

namespace BrowserClassifier {
/// An https URL of a reserved example domain, used to ask which applications open https links.
inline constexpr std::string_view httpsProbeURL = "https://example.com/";

/// The non-empty identifiers present in both lists, in canonical form (NFC): identifiers that
/// are canonically equivalent are the same identifier, as in AppInventory::build.
std::set<std::string> browserBundleIds(const std::vector<std::string>& httpsHandlers,
                                       const std::vector<std::string>& htmlHandlers);
}  // namespace BrowserClassifier

namespace AppInventory {
/// Drops candidates without identifier, keeps the first of each identifier (canonically
/// equivalent identifiers are the same), trims names (falling back to the identifier),
/// marks browsers (an identifier canonically equivalent to a member of `browserBundleIds`)
/// and sorts stably by name ignoring case and diacritics, then by the normalised identifier.
std::vector<InstalledApp> build(const std::vector<AppCandidate>& candidates,
                                const std::set<std::string>& browserBundleIds);
}  // namespace AppInventory

}  // namespace adapter
