// Icon themes: the file of a named icon at a pixel size, found as GTK 3 finds it, within bounds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mac_adapter/platform/linux/icons/directory_listings.h"
#include "mac_adapter/platform/linux/icons/theme_index.h"

namespace adapter {

/// The file of the themed icon `name` for drawing at `pixels`, chosen as GTK 3 chooses it
/// (see IconThemeLookup::find) in the places of this process's environment. nullopt when
/// nothing usable is found.
std::optional<std::string> findThemedIcon(std::string_view name, int pixels);

/// Where icons are looked for.
struct IconSearchPlaces {
  /// The base directories in order: $XDG_DATA_HOME/icons, $HOME/.icons, each
  /// $XDG_DATA_DIRS entry's icons, then each one's pixmaps (GTK 3's search path).
  std::vector<std::string> baseDirectories;
  /// The user's icon theme, when it can be known.
  std::optional<std::string> userTheme;

  bool operator==(const IconSearchPlaces&) const = default;
};

/// The search places of this process, from HOME (else the password database),
/// XDG_DATA_HOME, XDG_DATA_DIRS and the settings userIconTheme() reads, as they are now;
/// relative paths in the XDG variables are ignored and their defaults used as the Base
/// Directory rules say.
IconSearchPlaces iconSearchPlacesFromEnvironment();

/// Icon look-ups with their theme indexes, directory listings and answers cached. A look-up
/// re-examines the directories it uses (one stat each; see DirectoryListings) and the index
/// files of the themes it visits, so an icon or theme installed meanwhile is found and a
/// removed one is not returned; an answer (a file or none) is given again without that for
/// `recheck` after it was worked out. Not thread-safe.
class IconThemeLookup {
 public:
  /// The most themes visited for one look-up (the user's theme, its parents, the fallbacks).
  static constexpr int maxThemes = 32;
  /// The most theme folders (a theme's folder in one base directory, or one of its icon
  /// folders there) examined for one look-up; the rest are not searched, with one diagnostic.
  /// Real themes use a few hundred; this bounds what a hostile set of themes can cost.
  static constexpr int maxFolderVisits = 20000;
  /// The most answers kept; the kept answers are dropped when it would be passed.
  static constexpr std::size_t maxAnswers = 4096;

  /// Answers are given again for `recheck` after they were worked out; a look-up examines
  /// at most `folderVisits` theme folders.
  explicit IconThemeLookup(std::chrono::nanoseconds recheck = std::chrono::seconds(1),
                           int folderVisits = maxFolderVisits)
      : recheck_(recheck), folderVisits_(folderVisits) {}

  /// The file for the icon `name` drawn at `pixels` per side (scale 1), looked up in `places`
  /// as GTK 3's gtk_icon_theme_lookup_icon does: the user's theme, the themes it inherits
  /// (depth first, each once), then Adwaita, gnome and hicolor; the first theme with the icon
  /// in any directory answers, with the directory ThemeDirectoryMatch ranks best (a file in
  /// it: PNG before SVG before XPM). Else a file directly in a base directory: the first PNG
  /// or XPM in base directory order, unless there is an SVG and that file is an XPM. A
  /// trailing ".png", ".svg" or ".xpm" on `name` is dropped, as GLib does for desktop entries.
  /// Nothing when `name` is not a plain file name or no file is found.
  std::optional<std::string> find(const IconSearchPlaces& places, std::string_view name,
                                  int pixels);

  /// The directory listings behind the look-ups (for tests and benchmarks).
  const DirectoryListings& listings() const { return listings_; }
  /// How many index files have been parsed so far (for tests and benchmarks).
  std::uint64_t indexReadCount() const { return indexReads_; }
  /// How many theme folders the last look-up that was not answered from the kept answers
  /// examined (for tests and benchmarks).
  int lastFolderVisits() const { return visits_; }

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
                     std::vector<std::pair<std::string, const ThemeIndex*>>& chain,
                     std::size_t& folders);
  std::optional<std::string> lookupInTheme(const IconSearchPlaces& places, const std::string& theme,
                                           const ThemeIndex& index, const std::string& name,
                                           int pixels);
  std::optional<std::string> unthemed(const IconSearchPlaces& places, const std::string& name);
  const std::unordered_set<std::string>* namesAt(const std::string& root,
                                                 const std::string& relative);

  struct Answer {
    std::optional<std::string> file;
    std::chrono::steady_clock::time_point at;
  };
  /// Whether another folder may be examined in this look-up; counts it.
  bool visit();

  DirectoryListings listings_;
  std::unordered_map<std::string, CachedIndex> indexes_;
  std::uint64_t indexReads_ = 0;
  std::chrono::nanoseconds recheck_;
  int folderVisits_;
  /// Kept answers by the places, name and size they answer.
  std::unordered_map<std::string, Answer> answers_;
  int visits_ = 0;
  bool warnedOfVisits_ = false;
};

}  // namespace adapter
