// BundleCatalog: the application bundles in the inventory's scan roots, each with its Info.plist.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapter_core/app_inventory.h"
#include "mac_adapter/platform/linux/bundles/bundle_info.h"
#include "mac_adapter/platform/linux/bundles/bundle_info_cache.h"

namespace adapter {

/// One bundle found by a scan.
struct CatalogEntry {
  std::string path;
  /// What its Info.plist declares; never null.
  std::shared_ptr<const BundleInfo> info;
};

/// The bundles of one scan of the inventory's roots, in scan order, each path once. It
/// stands in for the system's registry of installed applications. Immutable once built, so
/// it may be read from several threads at once.
class BundleCatalog {
 public:
  /// `entries` in scan order, each path once.
  explicit BundleCatalog(std::vector<CatalogEntry> entries);

  /// Scans AppScanner::roots(home) with AppScanner::appPaths and `list`, keeps the first
  /// occurrence of each path and takes each bundle's Info.plist from `infos`.
  static BundleCatalog scan(std::string_view home, const AppScanner::ListDirectory& list,
                            BundleInfoCache& infos);

  const std::vector<CatalogEntry>& entries() const& { return entries_; }
  /// Moved out of a temporary catalog, so that `scan(...).entries()` stays valid.
  std::vector<CatalogEntry> entries() && { return std::move(entries_); }

  /// The path of the first bundle whose identifier is `bundleId`, or nothing.
  std::optional<std::string> pathForBundleIdentifier(std::string_view bundleId) const;
  /// The paths of the bundles whose identifier is `bundleId`, in scan order.
  std::vector<std::string> pathsForBundleIdentifier(std::string_view bundleId) const;
  /// The paths of the bundles that declare the URL scheme `scheme` (ASCII case ignored).
  std::vector<std::string> handlersForURLScheme(std::string_view scheme) const;
  /// The paths of the bundles that declare they open HTML documents.
  std::vector<std::string> htmlHandlers() const { return htmlHandlers_; }

 private:
  std::vector<CatalogEntry> entries_;
  /// (identifier, entry index) of every bundle with an identifier, ordered by identifier and
  /// then scan order. The identifiers point into the entries' infos, which the entries own.
  std::vector<std::pair<std::string_view, std::size_t>> identifiers_;
  std::vector<std::string> httpsHandlers_;
  std::vector<std::string> htmlHandlers_;
};

}  // namespace adapter
