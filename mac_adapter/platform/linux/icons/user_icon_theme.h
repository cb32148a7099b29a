// userIconTheme: the icon theme the user chose, read from the settings files desktops write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace adapter {

/// The icon theme named in the user's desktop settings under `configHome` (the XDG config
/// directory), or nothing when none can be read. The desktop named by `currentDesktop`
/// (XDG_CURRENT_DESKTOP, colon-separated) is asked first: KDE's kdeglobals [Icons] Theme,
/// Xfce's xsettings channel Net/IconThemeName, LXQt's lxqt.conf [General] icon_theme; then
/// the GTK settings.ini files (gtk-3.0, then gtk-4.0) that GTK desktops and many users
/// keep; then the others. When none names a theme, KDE's and GNOME's own defaults ("breeze",
/// "Adwaita") stand for those desktops. GNOME keeps its choice in dconf, which is not read:
/// there settings.ini, when present, is the answer. Names that are not one plain path
/// component are ignored.
std::optional<std::string> userIconTheme(const std::string& configHome,
                                         std::string_view currentDesktop);

}  // namespace adapter
