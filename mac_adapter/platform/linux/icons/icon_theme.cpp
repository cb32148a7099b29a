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
#include "mac_adapter/platform/linux/icons/theme_directory_match.h"
#include "mac_adapter/platform/linux/icons/user_icon_theme.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {
namespace {

/// The themes GTK 3 always looks in after the user's and its parents, in this order.
constexpr std::string_view fallbackThemes[] = {"Adwaita", "gnome", "hicolor"};
constexpr std::size_t maxCachedIndexes = 64;
constexpr std::int64_t racyWindowNs = DirectoryListings::racyWindowNs;
/// The extensions answered, in GTK's order of preference within one directory.
constexpr std::string_view extensions[] = {".png", ".svg", ".xpm"};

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

/// The scale icons are drawn at: one image pixel per pixel asked for.
constexpr int requestedScale = 1;

}  // namespace

IconSearchPlaces iconSearchPlacesFromEnvironment() {
  const std::string home = userHomeDirectory();
  IconSearchPlaces places;
  // GTK's order: the data home before the home's .icons, then each data directory's icons,
  // then each data directory's pixmaps.
  places.baseDirectories.push_back(xdgDirectory("XDG_DATA_HOME", home + "/.local/share") +
                                   "/icons");
  places.baseDirectories.push_back(home + "/.icons");
  std::string dataDirs = environment("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
  std::vector<std::string> dataDirectories;
  std::string_view rest = dataDirs;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') dataDirectories.emplace_back(dir);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  for (const char* folder : {"/icons", "/pixmaps"}) {
    for (const std::string& dir : dataDirectories) places.baseDirectories.push_back(dir + folder);
  }
  places.userTheme = userIconTheme(IconThemeSettings::fromEnvironment(home));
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

  std::string key = name + '\0' + std::to_string(pixels) + '\0' + places.userTheme.value_or("");
  for (const std::string& base : places.baseDirectories) key += '\0' + base;
  const auto now = std::chrono::steady_clock::now();
  if (auto kept = answers_.find(key); kept != answers_.end() && now - kept->second.at < recheck_) {
    return kept->second.file;
  }

  listings_.beginRound(places.baseDirectories);
  visits_ = 0;
  if (indexes_.size() > maxCachedIndexes) indexes_.clear();
  std::vector<std::pair<std::string, const ThemeIndex*>> chain;
  std::size_t folders = 0;
  if (places.userTheme && ThemeIndexReader::isPlainName(*places.userTheme)) {
    collectThemes(places, *places.userTheme, chain, folders);
  }
  for (std::string_view fallback : fallbackThemes) {
    collectThemes(places, std::string(fallback), chain, folders);
  }
  std::optional<std::string> file;
  for (const auto& [theme, index] : chain) {
    file = lookupInTheme(places, theme, *index, name, pixels);
    if (file) break;
  }
  if (!file) file = unthemed(places, name);

  if (answers_.size() >= maxAnswers) answers_.clear();
  answers_[std::move(key)] = Answer{file, now};
  return file;
}

bool IconThemeLookup::visit() {
  if (visits_ >= folderVisits_) {
    if (!warnedOfVisits_) {
      warnedOfVisits_ = true;
      logDiagnostic("icon themes list more than " + std::to_string(folderVisits_) +
                    " folders for one look-up; the rest are not searched");
    }
    return false;
  }
  ++visits_;
  return true;
}

std::optional<std::string> IconThemeLookup::unthemed(const IconSearchPlaces& places,
                                                     const std::string& name) {
  // The first PNG or XPM and the first SVG over the base directories in order; the SVG is
  // taken over an XPM, never over a PNG.
  std::optional<std::string> bitmap;
  std::optional<std::string> svg;
  for (const std::string& base : places.baseDirectories) {
    const auto* names = listings_.names(base);
    if (names == nullptr) continue;
    for (std::string_view extension : extensions) {
      std::string file = name + std::string(extension);
      if (names->count(file) == 0) continue;
      std::optional<std::string>& slot = extension == ".svg" ? svg : bitmap;
      if (!slot) slot = base + "/" + file;
    }
  }
  if (svg && (!bitmap || bitmap->ends_with(".xpm"))) return svg;
  return bitmap;
}

void IconThemeLookup::collectThemes(const IconSearchPlaces& places, const std::string& theme,
                                    std::vector<std::pair<std::string, const ThemeIndex*>>& chain,
                                    std::size_t& folders) {
  // Themes whose folders could not be examined within the bound are not even read.
  if (static_cast<int>(chain.size()) >= maxThemes ||
      folders >= static_cast<std::size_t>(folderVisits_)) {
    return;
  }
  for (const auto& visited : chain) {
    if (visited.first == theme) return;
  }
  const ThemeIndex* index = themeIndex(places, theme);
  if (index == nullptr) return;
  chain.emplace_back(theme, index);
  folders += index->directories.size();
  for (const std::string& parent : index->inherits) collectThemes(places, parent, chain, folders);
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

  // Every directory of the index in each base directory that has it, in GTK's order: the
  // index's order, and within one directory the base directories from last to first. Each
  // one that holds the icon is weighed against the best so far; a tie goes to the later.
  const ThemeDirectory* bestDir = nullptr;
  int bestDifference = 0;
  std::string best;
  for (const ThemeDirectory& dir : index.directories) {
    const int difference = ThemeDirectoryMatch::difference(dir, pixels, requestedScale);
    if (bestDir != nullptr && !ThemeDirectoryMatch::atLeastAsGood(dir, difference, *bestDir,
                                                                   bestDifference, pixels,
                                                                   requestedScale)) {
      continue;
    }
    for (std::size_t i = rootPaths.size(); i-- > 0;) {
      if (!present[i]) continue;
      if (!visit()) return bestDir != nullptr ? std::optional(best) : std::nullopt;
      const auto* names = namesAt(rootPaths[i], dir.path);
      if (names == nullptr) continue;
      for (std::string_view extension : extensions) {
        std::string file = name + std::string(extension);
        if (names->count(file) == 0) continue;
        bestDir = &dir;
        bestDifference = difference;
        best = rootPaths[i] + "/" + dir.path + "/" + file;
        break;
      }
    }
  }
  if (bestDir == nullptr) return std::nullopt;
  return best;
}

}  // namespace adapter
