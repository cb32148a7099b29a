// The application list rules: where to scan, what is a bundle, what is a browser, de-duplication
// and order.
#include "adapter_core/app_inventory.h"

#include "adapter_core/bundle_path.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "adapter_core/unicode_text.h"

namespace adapter {

namespace {

bool isHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory).append("/").append(name);
  return path;
}

}  // namespace

namespace AppScanner {

std::vector<std::string> roots(std::string_view home) {
  return {"/Applications", "/Applications/Utilities", "/System/Applications",
          "/System/Applications/Utilities", std::string(home) + "/Applications"};
}

std::vector<std::string> appPaths(const std::vector<std::string>& roots,
                                  const ListDirectory& list) {
  std::vector<std::string> paths;
  for (const std::string& root : roots) {
    const auto entries = list(root);
    if (!entries) continue;
    for (const DirectoryEntry& entry : *entries) {
      if (isHidden(entry.name)) continue;
      std::string path = joinPath(root, entry.name);
      if (BundlePath::isBundleName(entry.name)) {
        paths.push_back(std::move(path));
        continue;
      }
      if (!entry.isDirectory) continue;
      // One level down only; the entries found there are not checked for being directories.
      const auto inner = list(path);
      if (!inner) continue;
      for (const DirectoryEntry& innerEntry : *inner) {
        if (!isHidden(innerEntry.name) && BundlePath::isBundleName(innerEntry.name)) {
          paths.push_back(joinPath(path, innerEntry.name));
        }
      }
    }
  }
  return paths;
}

}  // namespace AppScanner

namespace BrowserClassifier {

std::set<std::string> browserBundleIds(const std::vector<std::string>& httpsHandlers,
                                       const std::vector<std::string>& htmlHandlers) {
  std::set<std::string> https;
  for (const std::string& id : httpsHandlers) {
    if (!id.empty()) https.insert(UnicodeText::canonicalForm(id));
  }
  std::set<std::string> browsers;
  for (const std::string& id : htmlHandlers) {
    std::string canonical = UnicodeText::canonicalForm(id);
    if (https.contains(canonical)) browsers.insert(std::move(canonical));
  }
  return browsers;
}

}  // namespace BrowserClassifier

namespace AppInventory {

std::vector<InstalledApp> build(const std::vector<AppCandidate>& candidates,
                                const std::set<std::string>& browserBundleIds) {
  // Each record carries its sort keys, folded once rather than in every comparison.
  struct Entry {
    InstalledApp app;
    std::string nameKey;
    std::string canonicalId;
  };
  // Identifiers are compared as de-duplication compares them, whatever form the set holds.
  std::unordered_set<std::string> browsers;
  for (const std::string& id : browserBundleIds) browsers.insert(UnicodeText::canonicalForm(id));
  std::vector<Entry> entries;
  std::unordered_set<std::string> taken;
  for (const AppCandidate& candidate : candidates) {
    if (!candidate.bundleId || candidate.bundleId->empty()) continue;
    const std::string& bundleId = *candidate.bundleId;
    std::string canonicalId = UnicodeText::canonicalForm(bundleId);
    if (!taken.insert(canonicalId).second) continue;
    const std::string_view trimmed = UnicodeText::trimWhitespaceAndNewlines(candidate.name);
    std::string name = trimmed.empty() ? bundleId : std::string(trimmed);
    std::string nameKey = UnicodeText::foldedForComparison(name);
    entries.push_back(
        {InstalledApp{bundleId, std::move(name), candidate.path, browsers.contains(canonicalId)},
         std::move(nameKey), std::move(canonicalId)});
  }
  // Byte order of the keys is code point order, and identifiers are unique by now.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (const int byName = a.nameKey.compare(b.nameKey); byName != 0) return byName < 0;
    return a.canonicalId < b.canonicalId;
  });
  std::vector<InstalledApp> apps;
  apps.reserve(entries.size());
  for (Entry& entry : entries) apps.push_back(std::move(entry.app));
  return apps;
}

}  // namespace AppInventory

}  // namespace adapter
