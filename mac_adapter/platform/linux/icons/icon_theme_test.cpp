// Tests of icon themes on real directories: sizes, scales, SVG, XPM, inheritance, fallbacks,
// pixmaps, changes on disk.
#include "mac_adapter/platform/linux/icons/icon_theme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "mac_adapter/platform/linux/icons/icon_file_reader.h"
#include "mac_adapter/platform/linux/small_file.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

// Checks icon look-up by building small theme trees in a temporary directory and comparing the
// path found with the one expected. The fixture writes the index files of three themes into
// different base directories, and the tests then add icon files and ask for a name at a pixel
// size. The shared lookup keeps no answers between calls, so a test can change the tree or places_
// and see the effect in its next find(). Later tests leave the fixture: they read the search path
// from environment variables, or use the themes installed on the machine and skip when there are
// none.
constexpr const char* hicolorIndex =
    "[Icon Theme]\nName=Hicolor\n"
    "Directories=16x16/apps,32x32/apps,16x16@2/apps,48x48/apps,scalable/apps\n"
    "[16x16/apps]\nSize=16\nType=Threshold\n"
    "[32x32/apps]\nSize=32\nType=Threshold\n"
    "[16x16@2/apps]\nSize=16\nScale=2\nType=Threshold\n"
    "[48x48/apps]\nSize=48\nType=Threshold\n"
    "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n";

/// Base directories in GTK's order: the data home, the home's .icons, a system data
/// directory and pixmaps; a user theme "Custom" inheriting "Parent", and hicolor.
class IconThemeTest : public ::testing::Test {
 protected:
  // The three indexes lie under three different base directories, so a theme is found only if the
  // search goes through them all. Parent inherits Custom back, which makes a cycle that each
  // look-up through the parents has to end.
  IconThemeTest() {
    // The order is part of what is tested: between equal candidates the earlier base directory
    // wins.
    places_.baseDirectories = {dataHome(), home(), system(), pixmaps()};
    places_.userTheme = "Custom";
    writeFile(system() + "/hicolor/index.theme", hicolorIndex);
    writeFile(home() + "/Custom/index.theme",
              "[Icon Theme]\nInherits=Parent\nDirectories=24x24/apps\n"
              "[24x24/apps]\nSize=24\nType=Fixed\n");
    writeFile(dataHome() + "/Parent/index.theme",
              "[Icon Theme]\nInherits=Custom\nDirectories=64x64/apps\n"
              "[64x64/apps]\nSize=64\nType=Fixed\n");
  }

  std::string home() const { return root_.path() + "/home/.icons"; }
  std::string dataHome() const { return root_.path() + "/home/.local/share/icons"; }
  std::string system() const { return root_.path() + "/usr/share/icons"; }
  std::string pixmaps() const { return root_.path() + "/usr/share/pixmaps"; }

  /// Writes an (empty) icon file and returns its path.
  std::string icon(const std::string& path) {
    // The look-up tests compare paths only, so an empty file is enough. Nothing here decodes the
    // image.
    writeFile(path, "");
    return path;
  }

  // Reads places_ at the time of the call, so a test can change the user theme between two
  // look-ups.
  std::optional<std::string> find(std::string_view name, int pixels) {
    return lookup_.find(places_, name, pixels);
  }

  TemporaryDirectory root_;
  IconSearchPlaces places_;
  // Every look-up works its answer out again.
  IconThemeLookup lookup_{std::chrono::nanoseconds(0)};
};

TEST_F(IconThemeTest, RanksDirectoriesBySizeThenScaleAsGtkDoes) {
  const std::string h = system() + "/hicolor/";
  icon(h + "16x16/apps/app.png");
  icon(h + "32x32/apps/app.png");
  icon(h + "16x16@2/apps/app.png");
  icon(h + "48x48/apps/app.png");
  // An XPM beside the PNG in the same folder: the 40 and 1024 pixel cases must still answer the
  // PNG.
  icon(h + "48x48/apps/app.xpm");
  // Expected paths are relative to hicolor's folder. The scalable folder is in the index but holds
  // no "app", so it takes no part; 1024 therefore gets the largest bitmap, 48, scaled up.
  const struct {
    int pixels;
    std::string expected;
  } cases[] = {
      {1, "16x16/apps/app.png"},
      {16, "16x16/apps/app.png"},
      // Within 16x16's threshold, but a directory at least as large as the request wins.
      {17, "32x32/apps/app.png"},
      // 32x32 and 16x16@2 both give 32 pixels: the directory of scale 1 wins.
      {32, "32x32/apps/app.png"},
      // 16x16@2 is closer, but scaling down beats scaling up, judged by the directory's size
      // before its scale.
      {24, "32x32/apps/app.png"},
      {40, "48x48/apps/app.png"},
      {1024, "48x48/apps/app.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pixels);
    EXPECT_EQ(find("app", c.pixels), h + c.expected);
  }
  // A double-scale directory still serves where it is the only one with the icon.
  icon(h + "16x16@2/apps/sharp.png");
  // 16 at scale 2 makes 32 real pixels, which is the size asked for.
  EXPECT_EQ(find("sharp", 32), h + "16x16@2/apps/sharp.png");
}

TEST_F(IconThemeTest, UsesAScalableSvgAtAnySizeItsRangeCovers) {
  const std::string h = system() + "/hicolor/";
  icon(h + "16x16/apps/vector.png");
  icon(h + "scalable/apps/vector.svg");
  // Both folders suit 16 pixels, since the scalable range is 8 to 512. The bitmap drawn for
  // exactly this size wins.
  EXPECT_EQ(find("vector", 16), h + "16x16/apps/vector.png");
  // At 20 pixels the 16 pixel bitmap would have to be enlarged, while the scalable range covers
  // the request.
  EXPECT_EQ(find("vector", 20), h + "scalable/apps/vector.svg");
  // 1024 is above the range's end of 512, but that is still much closer than 16.
  EXPECT_EQ(find("vector", 1024), h + "scalable/apps/vector.svg");
  // Named with its extension, as some desktop entries do.
  EXPECT_EQ(find("vector.svg", 64), h + "scalable/apps/vector.svg");
  // The extension is dropped from the name and does not choose the format: asking for a PNG gives
  // the SVG.
  EXPECT_EQ(find("vector.png", 64), h + "scalable/apps/vector.svg");
}

// Only the system base directory holds an index for hicolor. The folders it lists are nevertheless
// searched under the data home too, so icons can be added to a theme without copying its index.
TEST_F(IconThemeTest, PrefersPngToSvgInOneDirectoryAndSearchesEveryBaseDirectory) {
  const std::string inHome =
      icon(root_.path() + "/home/.local/share/icons/hicolor/48x48/apps/both.png");
  // Two rivals for one size: an SVG in the same folder, and one in a later base directory. The PNG
  // in the data home beats both.
  icon(dataHome() + "/hicolor/48x48/apps/both.svg");
  icon(system() + "/hicolor/48x48/apps/both.svg");
  EXPECT_EQ(find("both", 48), inHome);
  // A better size in a later base directory wins over an earlier one's worse size.
  const std::string later = icon(system() + "/hicolor/16x16/apps/split.png");
  // The data home comes first but offers 48 for a request of 16. Size is compared across the base
  // directories before their order counts.
  icon(dataHome() + "/hicolor/48x48/apps/split.png");
  EXPECT_EQ(find("split", 16), later);
}

TEST_F(IconThemeTest, FollowsTheUserThemeThroughItsParentsToHicolor) {
  const std::string own = icon(home() + "/Custom/24x24/apps/mixed.png");
  icon(system() + "/hicolor/48x48/apps/mixed.png");
  // The user's theme answers even where hicolor has a better size.
  EXPECT_EQ(find("mixed", 48), own);
  // Parent lives under another base directory; its "Inherits=Custom" cycle ends.
  const std::string parents = icon(dataHome() + "/Parent/64x64/apps/fromparent.png");
  // hicolor gets the exact size, 16, while Parent has only 64. The order of themes is settled
  // before sizes are compared, so Parent must answer.
  icon(system() + "/hicolor/16x16/apps/fromparent.png");
  EXPECT_EQ(find("fromparent", 16), parents);
  const std::string fallback = icon(system() + "/hicolor/48x48/apps/onlyhicolor.png");
  // Neither Custom nor Parent has this name, so the search goes on to hicolor and takes its 48
  // pixel icon for a request of 16.
  EXPECT_EQ(find("onlyhicolor", 16), fallback);
  // A user theme that is not installed leaves hicolor.
  places_.userTheme = "NotInstalled";
  // Custom's own "mixed" icon is still on disk but no longer in the chain of themes, so hicolor's
  // answers.
  EXPECT_EQ(find("mixed", 48), system() + "/hicolor/48x48/apps/mixed.png");
}

// Files are added from the least to the most preferred format, with a look-up after each, so each
// step shows the new file taking over from the one before.
TEST_F(IconThemeTest, AnswersXpmLastInADirectoryAndFallsBackToFilesInTheBaseDirectories) {
  const std::string h = system() + "/hicolor/48x48/apps/";
  icon(h + "three.xpm");
  icon(h + "three.svg");
  EXPECT_EQ(find("three", 48), h + "three.svg");
  icon(h + "three.png");
  EXPECT_EQ(find("three", 48), h + "three.png");
  const std::string themedXpm = icon(h + "oldstyle.xpm");
  icon(pixmaps() + "/oldstyle.png");
  // A themed XPM wins over an unthemed PNG: the loose files are considered only when no theme has
  // the name.
  EXPECT_EQ(find("oldstyle", 48), themedXpm);

  // Loose files belong to no sized folder, so the 64 asked for plays no part in choosing among
  // them.
  const std::string legacy = icon(pixmaps() + "/legacy.xpm");
  EXPECT_EQ(find("legacy", 64), legacy);
  // An SVG beats an XPM, never a PNG; among the others the earlier base directory wins.
  const std::string svg = icon(pixmaps() + "/legacy.svg");
  EXPECT_EQ(find("legacy", 64), svg);
  // This PNG lies directly in the icons base directory and not in pixmaps, which shows that loose
  // files are looked for there as well.
  const std::string png = icon(system() + "/legacy.png");
  EXPECT_EQ(find("legacy", 64), png);
  // An unknown name gives no value, not some default picture.
  EXPECT_EQ(find("absent", 48), std::nullopt);
}

TEST_F(IconThemeTest, LooksInAdwaitaAndGnomeBeforeHicolor) {
  // No index in the fixture inherits these two themes and the user has not chosen them, so they
  // are reached only as built-in fallbacks.
  for (const char* theme : {"Adwaita", "gnome"}) {
    writeFile(system() + "/" + theme + "/index.theme",
              "[Icon Theme]\nDirectories=32x32/apps\n[32x32/apps]\nSize=32\nType=Fixed\n");
  }
  // hicolor has the exact size and the two fallbacks only 32, so a win for them comes from the
  // order of themes and not from size.
  icon(system() + "/hicolor/48x48/apps/shared.png");
  const std::string inGnome = icon(system() + "/gnome/32x32/apps/shared.png");
  EXPECT_EQ(find("shared", 48), inGnome);
  const std::string inAdwaita = icon(system() + "/Adwaita/32x32/apps/shared.png");
  EXPECT_EQ(find("shared", 48), inAdwaita);
  // The user's theme and its parents still come first.
  const std::string own = icon(home() + "/Custom/24x24/apps/shared.png");
  EXPECT_EQ(find("shared", 48), own);
  // Without a user theme Custom drops out of the chain, although its icon is still there, and
  // Adwaita is first again.
  places_.userTheme.reset();
  EXPECT_EQ(find("shared", 48), inAdwaita);
}

TEST_F(IconThemeTest, RefusesNamesThatAreNotPlainFileNames) {
  // Both files lie where a joined path would reach them: from hicolor's folder, "48x48/apps/app"
  // leads to app.png and "../secret" to secret.png. No answer therefore means that the name was
  // refused, not that the file was missing.
  icon(system() + "/hicolor/48x48/apps/app.png");
  icon(system() + "/secret.png");
  for (const char* name : {"", ".", "..", "../secret", "48x48/apps/app", "/usr/share/x"}) {
    EXPECT_EQ(find(name, 48), std::nullopt) << name;
  }
}

TEST_F(IconThemeTest, SeesIconsAndThemesInstalledOrRemovedBetweenLookups) {
  const std::string h = system() + "/hicolor/";
  // Makes the 16x16 folder exist and be read by the first look-up, so that the next icon is added
  // to a folder already listed.
  icon(h + "16x16/apps/other.png");
  EXPECT_EQ(find("late", 48), std::nullopt);
  // Into an existing directory, into a new one, and a removal.
  const std::string late = icon(h + "16x16/apps/late.png");
  EXPECT_EQ(find("late", 48), late);
  // The 48x48 folder did not exist until now, so its absence must not be remembered either.
  const std::string better = icon(h + "48x48/apps/late.png");
  EXPECT_EQ(find("late", 48), better);
  std::filesystem::remove(better);
  EXPECT_EQ(find("late", 48), late);
  // A theme index that gains a directory.
  icon(home() + "/Custom/96x96/apps/late.png");
  // Custom's index does not name 96x96 yet, so the file just added there is not a candidate.
  EXPECT_EQ(find("late", 48), late);
  writeFile(home() + "/Custom/index.theme",
            "[Icon Theme]\nInherits=Parent\nDirectories=24x24/apps,96x96/apps\n"
            "[24x24/apps]\nSize=24\nType=Fixed\n[96x96/apps]\nSize=96\nType=Fixed\n");
  // With the folder in its index Custom answers, ahead of hicolor, because the theme comes first
  // in the chain.
  EXPECT_EQ(find("late", 48), home() + "/Custom/96x96/apps/late.png");
  // A whole theme installed under an earlier base directory takes over its index.
  writeFile(dataHome() + "/Custom/index.theme",
            "[Icon Theme]\nDirectories=8x8\n[8x8]\nSize=8\nType=Fixed\n");
  const std::string tiny = icon(dataHome() + "/Custom/8x8/late.png");
  // The data home precedes the home's .icons, so its index now speaks for Custom. It lists only
  // 8x8, so the 96x96 icon no longer counts, and 8 pixels from the user's theme still beat
  // hicolor's 16.
  EXPECT_EQ(find("late", 48), tiny);
}

TEST_F(IconThemeTest, ReadsNothingAgainWhileTheTreeIsQuiet) {
  const std::string found = icon(system() + "/hicolor/48x48/apps/quiet.png");
  ASSERT_EQ(find("quiet", 48), found);
  // Listings taken within the clock's uncertainty of a change are taken again; after that
  // the directories and indexes are only examined.
  std::this_thread::sleep_for(std::chrono::nanoseconds(DirectoryListings::racyWindowNs) +
                              std::chrono::milliseconds(100));
  // This look-up takes the last fresh listings after the wait. The counters are read only after
  // it, or those reads would be counted against the quiet look-ups below.
  ASSERT_EQ(find("quiet", 48), found);
  const std::uint64_t listings = lookup_.listings().readCount();
  const std::uint64_t indexes = lookup_.indexReadCount();
  EXPECT_EQ(find("quiet", 48), found);
  // Another size is ranked anew, yet needs no further reading of folders or indexes.
  EXPECT_EQ(find("quiet", 16), found);
  EXPECT_EQ(lookup_.listings().readCount(), listings);
  EXPECT_EQ(lookup_.indexReadCount(), indexes);
  // Still current: a change right after is seen.
  const std::string closer = icon(system() + "/hicolor/16x16/apps/quiet.png");
  EXPECT_EQ(find("quiet", 16), closer);
}

TEST_F(IconThemeTest, GivesAnAnswerAgainUntilTheRecheckTime) {
  // The steps before the sleep have to finish within these 300 ms. The sleep of 350 ms then takes
  // the kept miss past its time.
  IconThemeLookup kept(std::chrono::milliseconds(300));
  EXPECT_EQ(kept.find(places_, "late", 48), std::nullopt);
  const std::string late = icon(system() + "/hicolor/48x48/apps/late.png");
  // The miss is given again without looking; other sizes and names are worked out.
  EXPECT_EQ(kept.find(places_, "late", 48), std::nullopt);
  // Answers are kept by size as well as by name, so 47 misses the kept entry for 48 and finds the
  // new file.
  EXPECT_EQ(kept.find(places_, "late", 47), late);
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(kept.find(places_, "late", 48), late);
}

// All 40 folders have the same size, so ranking cannot tell them apart and the order in the index
// decides which are visited before the bound is reached.
TEST_F(IconThemeTest, ExaminesAtMostTheFolderBoundInOneLookup) {
  std::string directories;
  std::string groups;
  for (int i = 0; i < 40; ++i) {
    const std::string dir = std::string("d") + std::to_string(i);
    directories += dir + ",";
    groups += "[" + dir + "]\nSize=48\nType=Fixed\n";
    // Gives each folder a file, so that it exists and a visit to it is a real one.
    icon(home() + "/Custom/" + dir + "/other.png");
  }
  writeFile(home() + "/Custom/index.theme",
            "[Icon Theme]\nDirectories=" + directories + "\n" + groups);
  icon(home() + "/Custom/d5/early.png");
  icon(home() + "/Custom/d35/late.png");
  // The second argument bounds the folder visits: with 20, d5 is within reach and d35 is not.
  IconThemeLookup bounded(std::chrono::nanoseconds(0), 20);
  EXPECT_EQ(bounded.find(places_, "early", 48), home() + "/Custom/d5/early.png");
  EXPECT_EQ(bounded.find(places_, "late", 48), std::nullopt);
  // The count is that of the last look-up, the one for "late": it used up the whole bound and did
  // not pass it.
  EXPECT_EQ(bounded.lastFolderVisits(), 20);
  // The fixture's lookup has the default bound and reaches d35, so the icon itself was findable.
  EXPECT_EQ(lookup_.find(places_, "late", 48), home() + "/Custom/d35/late.png");
}

TEST_F(IconThemeTest, FollowsFolderLinksOnlyIntoTheIconFolders) {
  // A second temporary tree that is under none of the base directories.
  TemporaryDirectory outside;
  const std::string h = system() + "/hicolor/";
  icon(outside.path() + "/apps/foreign.png");
  writeFile(outside.path() + "/Outside/index.theme",
            "[Icon Theme]\nDirectories=apps\n[apps]\nSize=48\nType=Fixed\n");
  icon(outside.path() + "/Outside/apps/foreign.png");
  // pixmaps is itself a base directory, so a link to a folder below it stays within the icon
  // folders.
  icon(pixmaps() + "/shared/apps/inside.png");
  testing::makeDirectories(h + "48x48");
  const struct {
    const char* label;
    std::string link;
    std::string target;
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {"icon folder out of the trees", h + "48x48/apps", outside.path() + "/apps", "foreign",
       std::nullopt},
      {"theme out of the trees", home() + "/Custom", outside.path() + "/Outside", "foreign",
       std::nullopt},
      {"icon folder into another base folder", h + "16x16/apps", pixmaps() + "/shared/apps",
       "inside", h + "16x16/apps/inside.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removing a link does not touch its target. In the second case this clears the real Custom
    // folder that the fixture wrote, to make room for the link.
    std::filesystem::remove_all(c.link);
    testing::makeDirectories(std::filesystem::path(c.link).parent_path());
    std::filesystem::create_directory_symlink(c.target, c.link);
    // For the link that is followed, the answer is the path through the link, not the resolved
    // path in pixmaps.
    EXPECT_EQ(find(c.name, 48), c.expected);
  }
}

TEST_F(IconThemeTest, SkipsAnIndexOverTheSizeLimit) {
  icon(home() + "/Custom/24x24/apps/big.png");
  const std::string fallback = icon(system() + "/hicolor/48x48/apps/big.png");
  // Shows first that Custom answers with its normal index, so the change below can only come from
  // the index's size.
  EXPECT_EQ(find("big", 24), home() + "/Custom/24x24/apps/big.png");
  std::string index = "[Icon Theme]\nDirectories=24x24/apps\n[24x24/apps]\nSize=24\nType=Fixed\n";
  // The padding follows the last newline and so forms one long comment line. The index stays well
  // formed and is too large by a single byte.
  index.resize(ThemeIndexReader::maxIndexBytes + 1, '#');
  writeFile(home() + "/Custom/index.theme", index);
  // The whole theme is passed over, not just cut short: hicolor's 48 pixel icon answers a request
  // for 24.
  EXPECT_EQ(find("big", 24), fallback);
}

/// Sets an environment variable for a scope.
class ScopedVariable {
 public:
  // A null value removes the variable for the scope. The name is kept as a pointer, so it must
  // outlive this object, as a string literal does.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied before the variable is changed, because setenv may invalidate what
    // getenv returned.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was not set before, which is different from being set to an empty
  // string; the destructor then unsets it.
  std::optional<std::string> saved_;
};

TEST(IconSearchPlacesTest, FollowsGtksSearchPathAndTheUsersSettings) {
  TemporaryDirectory config;
  writeFile(config.path() + "/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Mine\n");
  {
    ScopedVariable home("HOME", "/home/u");
    ScopedVariable dataHome("XDG_DATA_HOME", "/data/home");
    // Holds a relative entry and an empty one between two colons. Both must be left out of the
    // result.
    ScopedVariable dataDirs("XDG_DATA_DIRS",
                            "/opt/share:relative/share::/var/lib/flatpak/exports/share");
    ScopedVariable configHome("XDG_CONFIG_HOME", config.path().c_str());
    // Points away from the machine's own settings, so that only the file written above can name a
    // theme.
    ScopedVariable configDirs("XDG_CONFIG_DIRS", "/nonexistent-config-dir");
    ScopedVariable desktop("XDG_CURRENT_DESKTOP", "XFCE");
    const IconSearchPlaces places = iconSearchPlacesFromEnvironment();
    // The icons folders of all data directories come before the first pixmaps folder, not in pairs
    // by data directory.
    EXPECT_EQ(places.baseDirectories,
              (std::vector<std::string>{"/data/home/icons", "/home/u/.icons", "/opt/share/icons",
                                        "/var/lib/flatpak/exports/share/icons",
                                        "/opt/share/pixmaps",
                                        "/var/lib/flatpak/exports/share/pixmaps"}));
    EXPECT_EQ(places.userTheme, "Mine");
  }
  {
    ScopedVariable home("HOME", "/home/u");
    // A relative data home is ignored, and the default under HOME is used in its place.
    ScopedVariable dataHome("XDG_DATA_HOME", "relative");
    // When unset, the data directories are /usr/local/share and then /usr/share.
    ScopedVariable dataDirs("XDG_DATA_DIRS", nullptr);
    ScopedVariable configHome("XDG_CONFIG_HOME", "/nonexistent-config");
    ScopedVariable configDirs("XDG_CONFIG_DIRS", "/nonexistent-config-dir");
    ScopedVariable desktop("XDG_CURRENT_DESKTOP", nullptr);
    const IconSearchPlaces places = iconSearchPlacesFromEnvironment();
    EXPECT_EQ(places.baseDirectories,
              (std::vector<std::string>{"/home/u/.local/share/icons", "/home/u/.icons",
                                        "/usr/local/share/icons", "/usr/share/icons",
                                        "/usr/local/share/pixmaps", "/usr/share/pixmaps"}));
    // With no settings file to read, the user theme stays empty rather than getting a default
    // name.
    EXPECT_EQ(places.userTheme, std::nullopt);
  }
}

TEST(IconThemeOnThisMachineTest, FindsAnInstalledIconOfEachSystemThemeAndItCanBeDrawn) {
  int checked = 0;
  for (const std::string theme : {"hicolor", "Adwaita"}) {
    SCOPED_TRACE(theme);
    const std::string folder = "/usr/share/icons/" + theme;
    auto text = readSmallFile(folder + "/index.theme", ThemeIndexReader::maxIndexBytes);
    // A theme that is not installed is passed over and does not count as checked.
    if (!text) continue;
    auto index = ThemeIndexReader::parse(*text);
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->directories.empty());
    // Any one icon the theme has, PNG or SVG, looked up by name with the system's data
    // directories only and the theme as the user's.
    std::string name;
    for (const ThemeDirectory& dir : index->directories) {
      std::error_code error;
      // With an error code, a folder that the index lists but the disk lacks gives an empty loop
      // instead of an exception.
      for (const auto& entry :
           std::filesystem::directory_iterator(folder + "/" + dir.path, error)) {
        const auto extension = entry.path().extension();
        if (extension == ".png" || extension == ".svg") {
          name = entry.path().stem();
          break;
        }
      }
      if (!name.empty()) break;
    }
    if (name.empty()) continue;
    IconSearchPlaces places{{"/nonexistent/.icons", "/usr/share/icons", "/usr/share/pixmaps"},
                            theme};
    IconThemeLookup lookup;
    for (int pixels : {16, 64, 1024}) {
      SCOPED_TRACE(name + " at " + std::to_string(pixels));
      auto file = lookup.find(places, name, pixels);
      ASSERT_TRUE(file);
      // The search for the prefix at position 0 shows that the icon came from a theme tree and not
      // from pixmaps.
      EXPECT_EQ(file->rfind("/usr/share/icons/", 0), 0u) << *file;
      IconBudget budget;
      auto image = IconFileReader::readFile(*file, pixels, budget);
      ASSERT_TRUE(image) << *file;
      // An SVG is drawn at the width asked for. A bitmap may come back in another size, so its
      // width is not checked.
      if (file->ends_with(".svg")) {
        EXPECT_EQ(image->width, pixels) << *file;
      }
    }
    ++checked;
  }
  // Skipped only when neither theme gave an icon; one checked theme is enough for a pass.
  if (checked == 0) GTEST_SKIP() << "no system icon theme with icons here";
}

}  // namespace
}  // namespace adapter
