// The icon files chosen here compared with GTK 3's gtk_icon_theme_lookup_icon, run through
// Python's gi on a test display, over the same fixture themes and environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/display/x11_server_testing.h"
#include "mac_adapter/platform/linux/icons/icon_theme.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::ChildProcess;
using testing::ScopedVariable;
using testing::TemporaryDirectory;
using testing::writeFile;

/// Prints, for each size in argv[1] and each name after it, "name size file" (file "-" when
/// GTK finds none), as the default icon theme of the display (GTK's own settings) finds it.
constexpr const char* gtkLookup = R"(
import sys
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk
Gtk.init([])
theme = Gtk.IconTheme.get_default()
for name in sys.argv[2:]:
    for size in sys.argv[1].split(','):
        info = theme.lookup_icon(name, int(size), 0)
        print(name, size, info.get_filename() if info else '-')
)";

/// A Python 3 that has gi and GTK 3, or nothing.
std::optional<std::string> pythonWithGtk() {
  // Candidates are tried in PATH order, with /usr/bin/python3 last as a fallback. With PATH unset
  // the stream is empty and that fallback is the only one.
  std::vector<std::string> candidates;
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty PATH entry would otherwise give "/python3" in the root folder.
    if (!folder.empty()) candidates.push_back(folder + "/python3");
  }
  candidates.push_back("/usr/bin/python3");
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) != 0) continue;
    ChildProcess probe({candidate, "-c",
                        "import gi; gi.require_version('Gtk', '3.0'); "
                        "from gi.repository import Gtk"});
    probe.closeStdin();
    // A Python that lacks gi or GTK 3 exits with an error here, so it does not hide a usable one
    // later in PATH.
    if (probe.waitForExit().status == 0) return candidate;
  }
  return std::nullopt;
}

// Gives only the [Icon Theme] group; the caller appends a group for each folder it lists. An empty
// `inherits` leaves the key out altogether.
std::string index(const std::string& inherits, const std::string& directories) {
  return "[Icon Theme]\nName=Fixture\n" +
         (inherits.empty() ? std::string() : "Inherits=" + inherits + "\n") +
         "Directories=" + directories + "\n";
}

/// Fixture themes with a rule each: scaled folders listed before plain ones (as Papirus has
/// them), threshold and scalable folders, XPM beside PNG and SVG, a folder in two base
/// directories, Adwaita, gnome and hicolor as fallbacks, and files directly in the base
/// directories and pixmaps.
void writeThemes(const std::string& dataHome, const std::string& data) {
  // Empty files are enough, because the test compares paths and never contents.
  const auto icon = [](const std::string& path) { writeFile(path, ""); };
  const std::string p = data + "/icons/Papyrus/";
  // 24x24@2x and 48x48 both come to 48 pixels (24 * 2), as 32x32@2x and 64x64 both come to 64. The
  // scaled folder is listed first in each pair, so app.png shows how such a tie is settled.
  writeFile(p + "index.theme",
            index("Middle",
                  "16x16/apps,24x24@2x/apps,48x48/apps,32x32@2x/apps,64x64/apps,scalable/apps") +
                "[16x16/apps]\nSize=16\nType=Fixed\n"
                "[24x24@2x/apps]\nSize=24\nScale=2\nType=Fixed\n"
                "[48x48/apps]\nSize=48\nType=Fixed\n"
                "[32x32@2x/apps]\nSize=32\nScale=2\nType=Fixed\n"
                "[64x64/apps]\nSize=64\nType=Fixed\n"
                "[scalable/apps]\nSize=16\nMinSize=16\nMaxSize=256\nType=Scalable\n");
  for (const char* dir : {"16x16", "24x24@2x", "48x48", "32x32@2x", "64x64"}) {
    icon(p + dir + "/apps/app.png");
  }
  icon(p + "24x24@2x/apps/sharp.png");
  icon(p + "16x16/apps/sharp.png");
  // The SVG's folder covers 16 to 256, so the sizes 1, 300 and 1024 fall outside it and the choice
  // against the 16x16 PNG rests on distance.
  icon(p + "scalable/apps/vector.svg");
  icon(p + "16x16/apps/vector.png");
  // The better suffix sits in the smaller folder: at 48 the XPM's folder fits exactly and the
  // PNG's is 32 away, which sets folder rank against suffix order. For "mixed" both files share
  // one folder, so only the suffix order counts.
  icon(p + "48x48/apps/old.xpm");
  icon(p + "16x16/apps/old.png");
  icon(p + "48x48/apps/mixed.xpm");
  icon(p + "48x48/apps/mixed.svg");
  // The same theme folder in a second base directory, without an index.theme there; the index
  // under `data` describes both. At 64, user.png exists in both places, so the order of the base
  // directories decides.
  icon(dataHome + "/icons/Papyrus/48x48/apps/app.png");
  icon(dataHome + "/icons/Papyrus/64x64/apps/user.png");
  icon(p + "64x64/apps/user.png");

  const std::string m = data + "/icons/Middle/";
  // 40/apps and 56/apps name no Type, which the icon theme specification reads as Threshold, with
  // a default threshold of 2. Their bands are thus 38 to 42 and 52 to 60. Size 41 lies inside the
  // first; 48 is 8 from both nominal sizes, but 6 from one band and 4 from the other.
  writeFile(m + "index.theme", index("hicolor", "22x22/apps,40/apps,56/apps") +
                                   "[22x22/apps]\nSize=22\nType=Fixed\n"
                                   "[40/apps]\nSize=40\n[56/apps]\nSize=56\nThreshold=4\n");
  icon(m + "22x22/apps/middle.png");
  icon(m + "40/apps/band.png");
  icon(m + "56/apps/band.png");

  writeFile(data + "/icons/Adwaita/index.theme",
            index("", "48x48/legacy") + "[48x48/legacy]\nSize=48\nType=Fixed\n");
  icon(data + "/icons/Adwaita/48x48/legacy/terminal.png");
  // "everywhere" is in all three fallback themes, at 48, 32 and 16 pixels. With nothing
  // configured, a request for 16 sets theme order (Adwaita first) against the exact fit in
  // hicolor. Under Papyrus, hicolor is reached earlier, as the parent of Middle.
  icon(data + "/icons/Adwaita/48x48/legacy/everywhere.png");
  writeFile(data + "/icons/gnome/index.theme",
            index("", "32x32/apps") + "[32x32/apps]\nSize=32\nType=Fixed\n");
  icon(data + "/icons/gnome/32x32/apps/gnomish.png");
  icon(data + "/icons/gnome/32x32/apps/everywhere.png");
  writeFile(data + "/icons/hicolor/index.theme",
            index("", "16x16/apps,48x48/apps,scalable/apps") +
                "[16x16/apps]\nSize=16\nType=Threshold\n[48x48/apps]\nSize=48\nType=Threshold\n"
                "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n");
  icon(data + "/icons/hicolor/48x48/apps/calculator.png");
  icon(data + "/icons/hicolor/scalable/apps/calculator.svg");
  icon(data + "/icons/hicolor/16x16/apps/everywhere.png");

  // These files belong to no theme and test the last resort: an XPM alone, an XPM beside an SVG,
  // and a PNG in icons with an XPM of the same name in pixmaps.
  icon(data + "/pixmaps/python.xpm");
  icon(data + "/pixmaps/legacy.xpm");
  icon(data + "/pixmaps/legacy.svg");
  icon(data + "/icons/plain.png");
  icon(data + "/pixmaps/plain.xpm");
}

TEST(IconThemeGtkTest, ChoosesTheFilesGtk3ChoosesOnTheSameThemesAndSettings) {
  const auto python = pythonWithGtk();
  if (!python) GTEST_SKIP() << "Python's gi with GTK 3 is not installed";
  SKIP_UNLESS_X11_SERVER_AVAILABLE();
  testing::X11Server server;

  TemporaryDirectory root;
  const std::string home = root.path() + "/home";
  const std::string dataHome = home + "/.local/share";
  const std::string data = root.path() + "/share";
  const std::string configHome = home + "/.config";
  const std::string configDir = root.path() + "/xdg";
  testing::makeDirectories(home + "/.icons");
  writeThemes(dataHome, data);

  // 1 and 1024 lie outside the range of every fixture folder; 300 is beyond Papyrus's scalable
  // folder (up to 256) but within hicolor's (up to 512).
  const std::vector<int> sizes = {1, 16, 17, 20, 24, 32, 40, 41, 44, 48, 56, 64, 100, 300, 1024};
  const std::vector<std::string> names = {
      "app",      "sharp",   "vector",     "old",        "mixed",  "user",   "middle",
      "band",     "terminal", "everywhere", "gnomish",   "calculator", "python", "legacy",
      "plain",    "missing"};
  const std::string settings = "/gtk-3.0/settings.ini";
  const struct {
    const char* label;
    std::string file;
    std::string text;
  } cases[] = {
      {"nothing configured", "", ""},
      {"settings.ini names the theme", configHome + settings,
       "[Settings]\ngtk-icon-theme-name=Papyrus\n"},
      {"a quoted name is not unquoted", configHome + settings,
       "[Settings]\ngtk-icon-theme-name=\"Papyrus\"\n"},
      {"a file GLib refuses names nothing", configHome + settings,
       "[Settings]\ngtk-icon-theme-name=Papyrus\nnot a key\n"},
      {"a config directory's file", configDir + settings,
       "[Settings]\ngtk-icon-theme-name=Middle\n"},
  };
  const std::string script = root.path() + "/lookup.py";
  writeFile(script, gtkLookup);
  // The script takes all sizes as one argument and splits it at the commas.
  std::string sizeList;
  for (int size : sizes) {
    if (!sizeList.empty()) sizeList += ',';
    sizeList += std::to_string(size);
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Settings written for the previous case must not reach this one. The themes live outside both
    // folders and stay.
    std::filesystem::remove_all(configHome);
    std::filesystem::remove_all(configDir);
    if (!c.file.empty()) writeFile(c.file, c.text);
    // One list serves both sides: the GTK child gets it as its environment, and this process sets
    // the same variables below. The memory backend keeps the desktop's stored GSettings out of the
    // comparison.
    const std::vector<std::string> environment = {
        "HOME=" + home,           "XDG_DATA_HOME=" + dataHome, "XDG_DATA_DIRS=" + data,
        "XDG_CONFIG_HOME=" + configHome, "XDG_CONFIG_DIRS=" + configDir,
        "XDG_CURRENT_DESKTOP=",   "GSETTINGS_BACKEND=memory",  "GDK_BACKEND=x11",
        server.environment()};

    std::vector<std::string> argv = {*python, script, sizeList};
    argv.insert(argv.end(), names.begin(), names.end());
    ChildProcess::Options options;
    options.environment = environment;
    ChildProcess gtk(argv, options);
    gtk.closeStdin();
    const ChildProcess::Exit exit = gtk.waitForExit(std::chrono::seconds(60));
    ASSERT_EQ(exit.status, 0) << exit.err;
    std::map<std::pair<std::string, int>, std::string> expected;
    // Reading by blanks needs names and paths without spaces; a space in the temporary folder's
    // path would shift the fields.
    std::istringstream lines(exit.out);
    for (std::string name, size, file; lines >> name >> size >> file;) {
      expected[{name, std::stoi(size)}] = file;
    }
    // 16 names at 15 sizes make 240 answers. A repeated name or size would collapse in the map and
    // fail this check.
    ASSERT_EQ(expected.size(), names.size() * sizes.size()) << exit.out << exit.err;

    // Held in the vector until the end of the case, since the variables must be set before
    // iconSearchPlacesFromEnvironment() reads them.
    std::vector<std::unique_ptr<ScopedVariable>> variables;
    for (const std::string& entry : environment) {
      const std::size_t equals = entry.find('=');
      variables.push_back(
          std::make_unique<ScopedVariable>(entry.substr(0, equals), entry.substr(equals + 1)));
    }
    // A new lookup for each case starts with no kept answers, indexes or listings.
    IconThemeLookup lookup;
    const IconSearchPlaces places = iconSearchPlacesFromEnvironment();
    for (const std::string& name : names) {
      for (int size : sizes) {
        const auto file = lookup.find(places, name, size);
        // "-" is what the script prints for no file. The extra parentheses keep the macro from
        // splitting its argument at the comma inside the braces.
        EXPECT_EQ(file.value_or("-"), (expected[{name, size}]))
            << name << " at " << size << " with the theme " << places.userTheme.value_or("none");
      }
    }
  }
}

}  // namespace
}  // namespace adapter
