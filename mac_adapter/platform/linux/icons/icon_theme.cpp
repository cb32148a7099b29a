// Icon themes: the search places from the environment, theme chains, size ranking and the cache.
#include "mac_adapter/platform/linux/icons/icon_theme.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform/linux/home_directory.h"
#include "mac_adapter/platform/linux/icons/user_icon_theme.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {
namespace {

constexpr std::string_view fallbackTheme = "hicolor";
constexpr std::size_t maxCachedIndexes = 64;
constexpr std::int64_t racyWindowNs = DirectoryListings::racyWindowNs;
/// The extensions answered, in order of preference.
constexpr std::string_view extensions[] = {".png", ".svg"};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

/// An XDG directory variable: its value when it is an absolute path, else `fallback`.
std::string xdgDirectory(const char* name, const std::string& fallback) {
  std::string value = environment(name);
  return !value.empty() && value.front() == '/' ? value : fallback;
}

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string_view withoutImageExtension(std::string_view name) {
  for (std::string_view extension : {".png", ".svg", ".xpm"}) {
    if (name.size() > extension.size() && name.ends_with(extension)) {
      return name.substr(0, name.size() - extension.size());
    }
  }
  return name;
}

/// How well a directory giving `delivered` pixels serves a request for `pixels`: lower is
/// better. Large enough comes first, smallest first; then smaller ones, largest first.
std::pair<int, int> sizeRank(int delivered, int pixels) {
  return delivered >= pixels ? std::pair{0, delivered - pixels} : std::pair{1, pixels - delivered};
}

}  // namespace

IconSearchPlaces iconSearchPlacesFromEnvironment() {
  const std::string home = userHomeDirectory();
  IconSearchPlaces places;
  places.baseDirectories.push_back(home + "/.icons");
  places.baseDirectories.push_back(xdgDirectory("XDG_DATA_HOME", home + "/.local/share") +
                                   "/icons");
  std::string dataDirs = environment("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
  std::string_view rest = dataDirs;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      places.baseDirectories.push_back(std::string(dir) + "/icons");
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  places.baseDirectories.push_back("/usr/share/pixmaps");
  places.userTheme = userIconTheme(xdgDirectory("XDG_CONFIG_HOME", home + "/.config"),
                                   environment("XDG_CURRENT_DESKTOP"));
  return places;
}

std::optional<std::string> findThemedIcon(std::string_view name, int pixels) {
  static std::mutex mutex;
  static IconThemeLookup lookup;
  const IconSearchPlaces places = iconSearchPlacesFromEnvironment();
  std::lock_guard lock(mutex);
  return lookup.find(places, name, pixels);
}

std::optional<std::string> IconThemeLookup::find(const IconSearchPlaces& places,
                                                 std::string_view requested, int pixels) {
  const std::string name(withoutImageExtension(requested));
  if (!ThemeIndexReader::isPlainName(name)) return std::nullopt;
  pixels = std::max(pixels, 1);
  listings_.beginRound();
  if (indexes_.size() > maxCachedIndexes) indexes_.clear();

  std::vector<std::pair<std::string, const ThemeIndex*>> chain;
  if (places.userTheme && ThemeIndexReader::isPlainName(*places.userTheme)) {
    collectThemes(places, *places.userTheme, chain);
  }
  collectThemes(places, std::string(fallbackTheme), chain);
  for (const auto& [theme, index] : chain) {
    if (auto file = lookupInTheme(places, theme, *index, name, pixels)) return file;
  }

  for (const std::string& base : places.baseDirectories) {
    const auto* names = listings_.names(base);
    if (names == nullptr) continue;
    for (std::string_view extension : extensions) {
      std::string file = name + std::string(extension);
      if (names->count(file) != 0) return base + "/" + file;
    }
  }
  return std::nullopt;
}

void IconThemeLookup::collectThemes(const IconSearchPlaces& places, const std::string& theme,
                                    std::vector<std::pair<std::string, const ThemeIndex*>>& chain) {
  if (static_cast<int>(chain.size()) >= maxThemes) return;
  for (const auto& visited : chain) {
    if (visited.first == theme) return;
  }
  const ThemeIndex* index = themeIndex(places, theme);
  if (index == nullptr) return;
  chain.emplace_back(theme, index);
  for (const std::string& parent : index->inherits) collectThemes(places, parent, chain);
}

const ThemeIndex* IconThemeLookup::themeIndex(const IconSearchPlaces& places,
                                              const std::string& theme) {
  // A theme's index is the one in the first base directory that has one.
  std::string path;
  for (const std::string& base : places.baseDirectories) {
    const auto* names = listings_.names(base + "/" + theme);
    if (names != nullptr && names->count("index.theme") != 0) {
      path = base + "/" + theme + "/index.theme";
      break;
    }
  }
  if (path.empty()) return nullptr;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;

  CachedIndex& cached = indexes_[path];
  const bool unchanged = !cached.racy && cached.device == status.st_dev &&
                         cached.inode == status.st_ino && cached.size == status.st_size &&
                         sameTime(cached.modified, status.st_mtim) &&
                         sameTime(cached.changed, status.st_ctim);
  if (unchanged) return cached.index ? &*cached.index : nullptr;

  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  cached = CachedIndex{status.st_dev,  status.st_ino, status.st_size, status.st_mtim,
                       status.st_ctim, false,         std::nullopt};
  cached.racy =
      nanoseconds(now) - std::max(nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)) <
      racyWindowNs;
  if (static_cast<std::uint64_t>(status.st_size) > ThemeIndexReader::maxIndexBytes) {
    logDiagnostic("icon theme index " + path + " is over " +
                  std::to_string(ThemeIndexReader::maxIndexBytes) + " bytes; theme skipped");
    return nullptr;
  }
  ++indexReads_;
  auto text = readSmallFile(path, ThemeIndexReader::maxIndexBytes);
  if (!text) {
    // Unreadable now, or grown past the limit since the stat: ask again next time.
    cached.racy = true;
    return nullptr;
  }
  cached.index = ThemeIndexReader::parse(*text);
  return cached.index ? &*cached.index : nullptr;
}

const std::unordered_set<std::string>* IconThemeLookup::namesAt(const std::string& root,
                                                                const std::string& relative) {
  const auto* names = listings_.names(root);
  std::string path = root;
  std::string_view rest = relative;
  while (names != nullptr && !rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (part.empty()) continue;
    // A part missing from its parent's listing needs no stat of its own.
    if (names->count(part) == 0) return nullptr;
    path += "/" + part;
    names = listings_.names(path);
  }
  return names;
}

std::optional<std::string> IconThemeLookup::lookupInTheme(const IconSearchPlaces& places,
                                                          const std::string& theme,
                                                          const ThemeIndex& index,
                                                          const std::string& name, int pixels) {
  // The theme's folder in each base directory, when it has one there.
  std::vector<std::string> rootPaths;
  rootPaths.reserve(places.baseDirectories.size());
  for (const std::string& base : places.baseDirectories) {
    rootPaths.push_back(base + "/" + theme);
  }
  std::vector<bool> present(rootPaths.size());
  for (std::size_t i = 0; i < rootPaths.size(); ++i) {
    present[i] = listings_.names(rootPaths[i]) != nullptr;
  }

  std::optional<std::pair<int, int>> bestRank;
  std::string best;
  for (const ThemeDirectory& dir : index.directories) {
    const auto rank = sizeRank(dir.pixelsFor(pixels), pixels);
    // Equal ranks keep the earlier directory.
    if (bestRank && !(rank < *bestRank)) continue;
    for (std::size_t i = 0; i < rootPaths.size() && (!bestRank || rank < *bestRank); ++i) {
      if (!present[i]) continue;
      const auto* names = namesAt(rootPaths[i], dir.path);
      if (names == nullptr) continue;
      for (std::string_view extension : extensions) {
        std::string file = name + std::string(extension);
        if (names->count(file) == 0) continue;
        bestRank = rank;
        best = rootPaths[i] + "/" + dir.path + "/" + file;
        break;
      }
    }
  }
  if (!bestRank) return std::nullopt;
  return best;
}

}  // namespace adapter
