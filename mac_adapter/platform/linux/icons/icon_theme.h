// Icon themes: the file of a named icon at a pixel size, from the user's theme, hicolor or pixmaps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mac_adapter/platform/linux/icons/directory_listings.h"
#include "mac_adapter/platform/linux/icons/theme_index.h"

namespace adapter {

/// The file of the themed icon `name` for drawing at `pixels`: the user's theme when known,
/// then hicolor, then /usr/share/pixmaps; the closest size at or above `pixels`; PNG or SVG.
/// nullopt when nothing usable is found.
std::optional<std::string> findThemedIcon(std::string_view name, int pixels);

/// Where icons are looked for.
struct IconSearchPlaces {
  /// The base directories in order: $HOME/.icons, $XDG_DATA_HOME/icons, each
  /// $XDG_DATA_DIRS entry's icons, /usr/share/pixmaps.
  std::vector<std::string> baseDirectories;
  /// The user's icon theme, when it can be known.
  std::optional<std::string> userTheme;

  bool operator==(const IconSearchPlaces&) const = default;
};

/// The search places of this process, from HOME (else the password database),
/// XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME and XDG_CURRENT_DESKTOP as they are now;
/// relative paths in the XDG variables are ignored and their defaults used as the Base
/// Directory rules say.
IconSearchPlaces iconSearchPlacesFromEnvironment();

/// Icon look-ups with their theme indexes and directory listings cached. Every look-up
/// re-examines the directories it uses (one stat each; see DirectoryListings) and the index
/// files of the themes it visits, so an icon or theme installed meanwhile is found and a
/// removed one is not returned. Not thread-safe.
class IconThemeLookup {
 public:
  /// The most themes visited for one look-up (the user's theme, its parents, hicolor).
  static constexpr int maxThemes = 32;

  /// The file for the icon `name` drawn at `pixels` per side, looked up in `places`: the
  /// user's theme, the themes it inherits (depth first, each once), then hicolor; in the
  /// first theme that has the icon, the directory whose images are the smallest at least
  /// `pixels` large, else the largest below (ties: the index's directory order, then base
  /// directory order, PNG before SVG); then `name`.png or `name`.svg directly in a base
  /// directory. A trailing ".png", ".svg" or ".xpm" on `name` is dropped. XPM files are
  /// never answered. Nothing when `name` is not a plain file name or no file is found.
  std::optional<std::string> find(const IconSearchPlaces& places, std::string_view name,
                                  int pixels);

  /// The directory listings behind the look-ups (for tests and benchmarks).
  const DirectoryListings& listings() const { return listings_; }
  /// How many index files have been parsed so far (for tests and benchmarks).
  std::uint64_t indexReadCount() const { return indexReads_; }

 private:
  struct CachedIndex {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool racy = true;
    std::optional<ThemeIndex> index;
  };
  const ThemeIndex* themeIndex(const IconSearchPlaces& places, const std::string& theme);
  void collectThemes(const IconSearchPlaces& places, const std::string& theme,
                     std::vector<std::pair<std::string, const ThemeIndex*>>& chain);
  std::optional<std::string> lookupInTheme(const IconSearchPlaces& places, const std::string& theme,
                                           const ThemeIndex& index, const std::string& name,
                                           int pixels);
  const std::unordered_set<std::string>* namesAt(const std::string& root,
                                                 const std::string& relative);

  DirectoryListings listings_;
  std::unordered_map<std::string, CachedIndex> indexes_;
  std::uint64_t indexReads_ = 0;
};

}  // namespace adapter
