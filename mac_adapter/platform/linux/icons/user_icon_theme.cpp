// userIconTheme: each desktop's settings file asked in an order chosen by the current desktop.
#include "mac_adapter/platform/linux/icons/user_icon_theme.h"

#include <array>
#include <functional>

#include "mac_adapter/platform/linux/icons/key_file.h"
#include "mac_adapter/platform/linux/icons/theme_index.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {
namespace {

constexpr std::size_t maxSettingsBytes = 256 * 1024;

std::optional<std::string> keyFileValue(const std::string& path, std::string_view group,
                                        std::string_view key) {
  auto text = readSmallFile(path, maxSettingsBytes);
  if (!text) return std::nullopt;
  const KeyFile file = KeyFile::parse(*text);
  auto value = file.value(group, key);
  if (!value) return std::nullopt;
  std::string name(*value);
  // GTK's settings.ini may quote its strings.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  }
  return name;
}

/// The value attribute of the property named IconThemeName in Xfce's xsettings channel.
std::optional<std::string> xfceValue(const std::string& path) {
  auto text = readSmallFile(path, maxSettingsBytes);
  if (!text) return std::nullopt;
  const std::size_t property = text->find("name=\"IconThemeName\"");
  if (property == std::string::npos) return std::nullopt;
  const std::size_t tagEnd = text->find('>', property);
  const std::size_t value = text->find("value=\"", property);
  if (value == std::string::npos || value > tagEnd) return std::nullopt;
  const std::size_t start = value + 7;
  const std::size_t end = text->find('"', start);
  if (end == std::string::npos || end > tagEnd) return std::nullopt;
  return text->substr(start, end - start);
}

bool desktopIs(std::string_view currentDesktop, std::string_view name) {
  while (true) {
    const std::size_t colon = currentDesktop.find(':');
    if (currentDesktop.substr(0, colon) == name) return true;
    if (colon == std::string_view::npos) return false;
    currentDesktop.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<std::string> userIconTheme(const std::string& configHome,
                                         std::string_view currentDesktop) {
  using Source = std::function<std::optional<std::string>()>;
  struct Desktop {
    std::string_view name;
    Source source;
  };
  const std::array<Desktop, 3> desktops = {{
      {"KDE", [&] { return keyFileValue(configHome + "/kdeglobals", "Icons", "Theme"); }},
      {"XFCE",
       [&] { return xfceValue(configHome + "/xfce4/xfconf/xfce-perchannel-xml/xsettings.xml"); }},
      {"LXQt",
       [&] { return keyFileValue(configHome + "/lxqt/lxqt.conf", "General", "icon_theme"); }},
  }};
  const Source gtk = [&]() -> std::optional<std::string> {
    for (const char* version : {"gtk-3.0", "gtk-4.0"}) {
      auto name = keyFileValue(configHome + "/" + version + "/settings.ini", "Settings",
                               "gtk-icon-theme-name");
      if (name) return name;
    }
    return std::nullopt;
  };
  const auto usable = [](const std::optional<std::string>& name) {
    return name && ThemeIndexReader::isPlainName(*name);
  };

  for (const Desktop& desktop : desktops) {
    if (!desktopIs(currentDesktop, desktop.name)) continue;
    if (auto name = desktop.source(); usable(name)) return name;
  }
  if (auto name = gtk(); usable(name)) return name;
  for (const Desktop& desktop : desktops) {
    if (desktopIs(currentDesktop, desktop.name)) continue;
    if (auto name = desktop.source(); usable(name)) return name;
  }
  if (desktopIs(currentDesktop, "KDE")) return "breeze";
  if (desktopIs(currentDesktop, "GNOME")) return "Adwaita";
  return std::nullopt;
}

}  // namespace adapter
