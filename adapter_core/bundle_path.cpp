// BundlePath: the bundle-name suffix, path components and the innermost bundle of a program.
#include "adapter_core/bundle_path.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace adapter::BundlePath {

// Works on views of the caller's text and compares bytes only, without touching the file system.
// The bundle search splits a path into components and tests each candidate with the name rule
// here.
bool isBundleName(std::string_view name) {
  return name.size() > suffix.size() && name.ends_with(suffix);
}

// Looser than isBundleName: a bare ".app" becomes empty here although it is no bundle name.
std::string_view withoutSuffix(std::string_view name) {
  if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return name;
}

std::string_view lastComponent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

std::optional<std::string> bundleOfExecutable(std::string_view executable) {
  // The non-empty path components, as (offset, length).
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  for (std::size_t at = 0; at < executable.size();) {
    const std::size_t end = std::min(executable.find('/', at), executable.size());
    if (end > at) parts.emplace_back(at, end - at);
    at = end + 1;
  }
  auto part = [&](std::size_t i) { return executable.substr(parts[i].first, parts[i].second); };
  for (std::size_t i = parts.size(); i-- > 0;) {
    // In /opt/Demo.app/Contents/MacOS/demo there are five parts and Demo.app is part 1; 1 + 3 < 5,
    // so it qualifies, and part(i + 2) stays in range.
    if (i + 3 >= parts.size()) continue;  // needs Contents, MacOS and something inside
    if (isBundleName(part(i)) && part(i + 1) == "Contents" && part(i + 2) == "MacOS") {
      return std::string(executable.substr(0, parts[i].first + parts[i].second));
    }
  }
  return std::nullopt;
}

}  // namespace adapter::BundlePath
