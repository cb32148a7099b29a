// userIconTheme: the icon theme the user chose, read from the settings desktops and GTK keep.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// Where the user's icon theme is read from.
struct IconThemeSettings {
  /// The XDG config home.
  std::string configHome;
  /// The XDG config directories, most important first.
  std::vector<std::string> configDirectories;
  /// XDG_CURRENT_DESKTOP: desktop names separated by ':'.
  std::string currentDesktop;
  /// GNOME's own setting (GSettings); asked only when the desktop is GNOME.
  std::function<std::optional<std::string>()> gnomeSetting;

  /// The settings of this process: XDG_CONFIG_HOME (default `home`/.config), XDG_CONFIG_DIRS
  /// (default /etc/xdg; relative entries ignored), XDG_CURRENT_DESKTOP and gnomeIconTheme().
  static IconThemeSettings fromEnvironment(const std::string& home);
};

/// The icon theme named in the user's desktop settings, or nothing when none names one. The
/// desktop named in `settings.currentDesktop` is asked first: GNOME's GSettings key, KDE's
/// kdeglobals [Icons] Theme, Xfce's xsettings channel Net/IconThemeName, LXQt's lxqt.conf
/// [General] icon_theme; then GTK 3's settings.ini as GTK reads it (GLib's key-file reader, a
/// file it refuses counts as absent, no quotes removed; the config home's file, else the last
/// config directory's that names one); then the other desktops' files. When none names a
/// theme, KDE's default ("breeze") stands for KDE. Names that are not one plain path
/// component are ignored.
std::optional<std::string> userIconTheme(const IconThemeSettings& settings);

}  // namespace adapter
