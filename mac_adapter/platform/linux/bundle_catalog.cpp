// BundleCatalog: the application bundles in the inventory's scan roots, each with its Info.plist.
#include "mac_adapter/platform/linux/bundle_catalog.h"

#include <unordered_set>
#include <utility>

namespace adapter {

BundleCatalog BundleCatalog::scan(std::string_view home, const AppScanner::ListDirectory& list,
                                  BundleInfoCache& infos) {
  std::vector<CatalogEntry> entries;
  // The scan meets the bundles of the Utilities folders twice; keep them once.
  std::unordered_set<std::string> seen;
  for (auto& path : AppScanner::appPaths(AppScanner::roots(home), list)) {
    if (!seen.insert(path).second) continue;
    auto info = infos.read(path);
    entries.push_back({std::move(path), *info});
  }
  return BundleCatalog(std::move(entries));
}

std::optional<std::string> BundleCatalog::pathForBundleIdentifier(std::string_view bundleId) const {
  for (const auto& entry : entries_) {
    if (entry.info.bundleIdentifier == bundleId) return entry.path;
  }
  return std::nullopt;
}

std::vector<std::string> BundleCatalog::handlersForURLScheme(std::string_view scheme) const {
  std::vector<std::string> paths;
  for (const auto& entry : entries_) {
    if (entry.info.declaresURLScheme(scheme)) paths.push_back(entry.path);
  }
  return paths;
}

std::vector<std::string> BundleCatalog::htmlHandlers() const {
  std::vector<std::string> paths;
  for (const auto& entry : entries_) {
    if (entry.info.declaresHTML()) paths.push_back(entry.path);
  }
  return paths;
}

}  // namespace adapter
