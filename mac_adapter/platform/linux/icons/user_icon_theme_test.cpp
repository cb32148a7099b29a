// Tests of userIconTheme: each desktop's settings, GTK's settings.ini, the order by desktop.
#include "mac_adapter/platform/linux/icons/user_icon_theme.h"

#include <gtest/gtest.h>

#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

// Runs userIconTheme against small settings trees written to a temporary directory. Each case
// lists the files to create, the current desktop, the answer of the GNOME callback and the theme
// expected. The settings are filled in directly instead of through fromEnvironment, so the
// environment of the test process has no influence on the result.
constexpr const char* gtk3 = "gtk-3.0/settings.ini";
// Written by a single case, which expects no theme: a GTK 4 file must not be taken for GTK 3's.
constexpr const char* gtk4 = "gtk-4.0/settings.ini";
constexpr const char* kde = "kdeglobals";
constexpr const char* xfce = "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml";
constexpr const char* lxqt = "lxqt/lxqt.conf";

// The ThemeName property stands before IconThemeName, so a reader that took the first value in the
// file would return Greybird and fail.
std::string xfceChannel(const std::string& theme) {
  return "<?xml version=\"1.0\"?>\n<channel name=\"xsettings\" version=\"1.0\">\n"
         "  <property name=\"Net\" type=\"empty\">\n"
         "    <property name=\"ThemeName\" type=\"string\" value=\"Greybird\"/>\n"
         "    <property name=\"IconThemeName\" type=\"string\" value=\"" +
         theme + "\"/>\n  </property>\n</channel>\n";
}

// Most cases differ from a neighbour in one respect, such as the same KDE and GTK files under KDE
// and under X-Cinnamon, which give breeze-dark and G. Where two sources name a theme, the names
// differ, so the result shows which one was used.
TEST(UserIconThemeTest, AsksTheCurrentDesktopFirstThenGtkThenTheOthers) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* label;
    // Pairs of relative path and content. Paths that begin with "xdg" go to a config directory,
    // the others to the config home.
    Files files;
    const char* desktop;
    // What the GNOME callback returns. The XFCE case sets it and still expects nothing, which
    // shows that it is not asked there.
    std::optional<std::string> gnome;
    // Empty when no source gives a usable name. KDE is the exception: with no files, or with
    // Theme=.., it still expects breeze.
    std::optional<std::string> expected;
  } cases[] = {
      {"nothing anywhere", {}, "", std::nullopt, std::nullopt},
      {"gtk 3", {{gtk3, "[Settings]\ngtk-icon-theme-name=Papirus\n"}}, "", std::nullopt,
       "Papirus"},
      // GLib's reader keeps quotes and decodes escapes, as GTK sees the value.
      {"gtk quoted", {{gtk3, "[Settings]\ngtk-icon-theme-name=\"Quoted\"\n"}}, "", std::nullopt,
       "\"Quoted\""},
      {"gtk escaped", {{gtk3, "[Settings]\ngtk-icon-theme-name=\\sLead\n"}}, "", std::nullopt,
       " Lead"},
      {"gtk refuses the file",
       {{gtk3, "[Settings]\ngtk-icon-theme-name=Papirus\nnot a key line\n"}}, "", std::nullopt,
       std::nullopt},
      {"gtk 4 is not gtk 3's", {{gtk4, "[Settings]\ngtk-icon-theme-name=Four\n"}}, "",
       std::nullopt, std::nullopt},
      {"config directory", {{"xdg1/" + std::string(gtk3), "[Settings]\ngtk-icon-theme-name=S1\n"}},
       "", std::nullopt, "S1"},
      {"the last config directory overrides",
       {{"xdg1/" + std::string(gtk3), "[Settings]\ngtk-icon-theme-name=S1\n"},
        {"xdg2/" + std::string(gtk3), "[Settings]\ngtk-icon-theme-name=S2\n"}},
       "", std::nullopt, "S2"},
      {"the config home overrides them",
       {{"xdg2/" + std::string(gtk3), "[Settings]\ngtk-icon-theme-name=S2\n"},
        {gtk3, "[Settings]\ngtk-icon-theme-name=Home\n"}},
       "", std::nullopt, "Home"},
      {"gsettings on gnome", {{gtk3, "[Settings]\ngtk-icon-theme-name=G\n"}}, "ubuntu:GNOME",
       "Papirus", "Papirus"},
      {"gnome without the schema", {{gtk3, "[Settings]\ngtk-icon-theme-name=G\n"}}, "GNOME",
       std::nullopt, "G"},
      {"gsettings only on gnome", {}, "XFCE", "Papirus", std::nullopt},
      {"kde on kde",
       {{kde, "[Icons]\nTheme=breeze-dark\n"}, {gtk3, "[Settings]\ngtk-icon-theme-name=G\n"}},
       "KDE", std::nullopt, "breeze-dark"},
      {"gtk before kde elsewhere",
       {{kde, "[Icons]\nTheme=breeze-dark\n"}, {gtk3, "[Settings]\ngtk-icon-theme-name=G\n"}},
       "X-Cinnamon", std::nullopt, "G"},
      {"kde when only it says", {{kde, "[Icons]\nTheme=Oxygen\n"}}, "", std::nullopt, "Oxygen"},
      {"xfce channel",
       {{xfce, xfceChannel("elementary")}, {gtk3, "[Settings]\ngtk-icon-theme-name=G\n"}},
       "XFCE", std::nullopt, "elementary"},
      {"lxqt", {{lxqt, "[General]\nicon_theme=Faenza\n"}}, "LXQt", std::nullopt, "Faenza"},
      {"one of several desktops",
       {{kde, "[Icons]\nTheme=K\n"}, {gtk3, "[Settings]\ngtk-icon-theme-name=G\n"}},
       "ubuntu:KDE", std::nullopt, "K"},
      {"kde default", {}, "KDE", std::nullopt, "breeze"},
      {"no path tricks", {{gtk3, "[Settings]\ngtk-icon-theme-name=../../etc\n"}}, "",
       std::nullopt, std::nullopt},
      {"no path tricks on kde", {{kde, "[Icons]\nTheme=..\n"}}, "KDE", std::nullopt, "breeze"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh root for each case keeps the files of one case out of the next.
    TemporaryDirectory root;
    const std::string config = root.path() + "/home";
    for (const auto& [path, text] : c.files) {
      // Only the config directory entries match this prefix; the Xfce path starts with "xfce" and
      // so stays in the config home.
      const bool system = path.starts_with("xdg");
      writeFile((system ? root.path() : config) + "/" + path, text);
    }
    IconThemeSettings settings;
    settings.configHome = config;
    // Both directories are configured in every case, even when no file was written to them, so
    // absent files are exercised throughout. When both hold a name, the xdg2 one wins.
    settings.configDirectories = {root.path() + "/xdg1", root.path() + "/xdg2"};
    settings.currentDesktop = c.desktop;
    // Captures the case by reference, which holds because the settings do not outlive this
    // iteration.
    settings.gnomeSetting = [&c] { return c.gnome; };
    // Compares optionals, so a missing theme and an empty name would count as different results.
    EXPECT_EQ(userIconTheme(settings), c.expected);
  }
}

}  // namespace
}  // namespace adapter
