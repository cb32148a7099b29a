// BundleCatalog: the application bundles in the inventory's scan roots, each with its Info.plist.
#include "mac_adapter/platform/linux/bundles/bundle_catalog.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace adapter {
namespace {

// Turns one scan of the application folders into a catalog that answers lookups by identifier, URL
// scheme and HTML support. scan() drops repeated paths and reads each Info.plist through the
// cache, then the constructor derives a sorted identifier index and two ready handler lists.
// Identifier lookups search that index, https in any letter case is served from its list, and
// other schemes walk the entries.
bool isHttps(std::string_view scheme) {
  constexpr std::string_view https = "https";
  if (scheme.size() != https.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c =
        scheme[i] >= 'A' && scheme[i] <= 'Z' ? static_cast<char>(scheme[i] + 32) : scheme[i];
    if (c != https[i]) return false;
  }
  return true;
}

}  // namespace

BundleCatalog::BundleCatalog(std::vector<CatalogEntry> entries) : entries_(std::move(entries)) {
  identifiers_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& entry = entries_[i];
    // The view points into the shared BundleInfo, not into the entry, so it stays valid when the
    // catalog and its vector are moved.
    if (entry.info->bundleIdentifier) identifiers_.emplace_back(*entry.info->bundleIdentifier, i);
    if (entry.info->declaresURLScheme("https")) httpsHandlers_.push_back(entry.path);
    if (entry.info->declaresHTML()) htmlHandlers_.push_back(entry.path);
  }
  // Pairs compare by identifier first and index second, which leaves bundles with equal
  // identifiers in scan order.
  std::sort(identifiers_.begin(), identifiers_.end());
}

BundleCatalog BundleCatalog::scan(std::string_view home, const AppScanner::ListDirectory& list,
                                  BundleInfoCache& infos) {
  std::vector<CatalogEntry> entries;
  // The scan meets the bundles of the Utilities folders twice; keep them once.
  std::unordered_set<std::string> seen;
  for (auto& path : AppScanner::appPaths(AppScanner::roots(home), list)) {
    if (!seen.insert(path).second) continue;
    // Read before the path is moved into the entry on the next line.
    auto info = infos.read(path);
    entries.push_back({std::move(path), std::move(info)});
  }
  return BundleCatalog(std::move(entries));
}

std::optional<std::string> BundleCatalog::pathForBundleIdentifier(std::string_view bundleId) const {
  // Index 0 sorts before any other index of the same identifier, so with ("a", 1) and ("a", 3) the
  // search for ("a", 0) stops at ("a", 1).
  const auto found = std::lower_bound(identifiers_.begin(), identifiers_.end(),
                                      std::pair<std::string_view, std::size_t>(bundleId, 0));
  // For an absent identifier the search stops at the next greater one, hence the comparison.
  if (found == identifiers_.end() || found->first != bundleId) return std::nullopt;
  return entries_[found->second].path;
}

std::vector<std::string> BundleCatalog::pathsForBundleIdentifier(std::string_view bundleId) const {
  std::vector<std::string> paths;
  auto found = std::lower_bound(identifiers_.begin(), identifiers_.end(),
                                std::pair<std::string_view, std::size_t>(bundleId, 0));
  for (; found != identifiers_.end() && found->first == bundleId; ++found) {
    paths.push_back(entries_[found->second].path);
  }
  return paths;
}

std::vector<std::string> BundleCatalog::handlersForURLScheme(std::string_view scheme) const {
  // The constructor filled this list with the same test and in the same order as the loop below.
  if (isHttps(scheme)) return httpsHandlers_;
  std::vector<std::string> paths;
  for (const auto& entry : entries_) {
    if (entry.info->declaresURLScheme(scheme)) paths.push_back(entry.path);
  }
  return paths;
}

}  // namespace adapter
