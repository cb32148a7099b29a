// Tests of userIconTheme: each desktop's settings file, the order by desktop, and the defaults.
#include "mac_adapter/platform/linux/icons/user_icon_theme.h"

#include <gtest/gtest.h>

#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

constexpr const char* gtk3 = "gtk-3.0/settings.ini";
constexpr const char* gtk4 = "gtk-4.0/settings.ini";
constexpr const char* kde = "kdeglobals";
constexpr const char* xfce = "xfce4/xfconf/xfce-perchannel-xml/xsettings.xml";
constexpr const char* lxqt = "lxqt/lxqt.conf";

std::string xfceChannel(const std::string& theme) {
  return "<?xml version=\"1.0\"?>\n<channel name=\"xsettings\" version=\"1.0\">\n"
         "  <property name=\"Net\" type=\"empty\">\n"
         "    <property name=\"ThemeName\" type=\"string\" value=\"Greybird\"/>\n"
         "    <property name=\"IconThemeName\" type=\"string\" value=\"" +
         theme + "\"/>\n  </property>\n</channel>\n";
}

TEST(UserIconThemeTest, AsksTheCurrentDesktopFirstThenGtkThenTheOthers) {
  const struct {
    const char* label;
    std::vector<std::pair<const char*, std::string>> files;
    const char* desktop;
    std::optional<std::string> expected;
  } cases[] = {
      {"nothing anywhere", {}, "", std::nullopt},
      {"gtk 3", {{gtk3, "[Settings]\ngtk-icon-theme-name=Papirus\n"}}, "", "Papirus"},
      {"gtk quoted", {{gtk3, "[Settings]\ngtk-icon-theme-name=\"Quoted\"\n"}}, "", "Quoted"},
      {"gtk 4 when 3 names none",
       {{gtk3, "[Settings]\ngtk-theme-name=X\n"}, {gtk4, "[Settings]\ngtk-icon-theme-name=Four\n"}},
       "GNOME",
       "Four"},
      {"kde on kde",
       {{kde, "[Icons]\nTheme=breeze-dark\n"}, {gtk3, "[Settings]\ngtk-icon-theme-name=G\n"}},
       "KDE",
       "breeze-dark"},
      {"gtk before kde elsewhere",
       {{kde, "[Icons]\nTheme=breeze-dark\n"}, {gtk3, "[Settings]\ngtk-icon-theme-name=G\n"}},
       "X-Cinnamon",
       "G"},
      {"kde when only it says", {{kde, "[Icons]\nTheme=Oxygen\n"}}, "", "Oxygen"},
      {"xfce channel",
       {{xfce, xfceChannel("elementary")}, {gtk3, "[Settings]\ngtk-icon-theme-name=G\n"}},
       "XFCE",
       "elementary"},
      {"lxqt", {{lxqt, "[General]\nicon_theme=Faenza\n"}}, "LXQt", "Faenza"},
      {"one of several desktops",
       {{kde, "[Icons]\nTheme=K\n"}, {gtk3, "[Settings]\ngtk-icon-theme-name=G\n"}},
       "ubuntu:KDE",
       "K"},
      {"kde default", {}, "KDE", "breeze"},
      {"gnome default", {}, "GNOME", "Adwaita"},
      {"no path tricks", {{gtk3, "[Settings]\ngtk-icon-theme-name=../../etc\n"}}, "", std::nullopt},
      {"no path tricks on kde", {{kde, "[Icons]\nTheme=..\n"}}, "KDE", "breeze"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TemporaryDirectory config;
    for (const auto& [path, text] : c.files) writeFile(config.path() + "/" + path, text);
    EXPECT_EQ(userIconTheme(config.path(), c.desktop), c.expected);
  }
}

}  // namespace
}  // namespace adapter
