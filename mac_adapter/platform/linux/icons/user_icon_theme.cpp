// userIconTheme: each desktop's settings file asked in an order chosen by the current desktop.
#include "mac_adapter/platform/linux/icons/user_icon_theme.h"

#include <array>
#include <cstdlib>
#include <memory>

#include "mac_adapter/platform/linux/icons/gio_functions.h"
#include "mac_adapter/platform/linux/icons/gnome_icon_theme.h"
#include "mac_adapter/platform/linux/icons/key_file.h"
#include "mac_adapter/platform/linux/icons/theme_index.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {
namespace {

// Finds the user's icon theme by asking settings sources in turn until one gives a usable name.
// fromEnvironment collects the paths, the desktop list and the GNOME callback; userIconTheme then
// tries the current desktop's source, GTK's settings.ini and finally the other desktops' files.
// The helpers each read one file and return nothing when it cannot be read or lacks the key, so
// the search simply moves on to the next source.
constexpr std::size_t maxSettingsBytes = 256 * 1024;

// The value is returned as its own string, since the text and the KeyFile it was read from end
// with this call.
std::optional<std::string> keyFileValue(const std::string& path, std::string_view group,
                                        std::string_view key) {
  auto text = readSmallFile(path, maxSettingsBytes);
  if (!text) return std::nullopt;
  const KeyFile file = KeyFile::parse(*text);
  auto value = file.value(group, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

/// `key` of [Settings] in GTK's settings.ini at `path`, read as GTK reads it: with GLib's
/// key-file reader, so escapes are decoded, quotes kept, and a file it refuses names nothing.
std::optional<std::string> gtkSetting(const std::string& path, const char* key) {
  const GioFunctions* f = gioFunctions();
  // Without the GLib functions, the KeyFile reader used for the other desktops stands in.
  if (f == nullptr) return keyFileValue(path, "Settings", key);
  auto text = readSmallFile(path, maxSettingsBytes);
  if (!text) return std::nullopt;
  // The deleter comes from the loaded function table, so the GKeyFile is freed on every return
  // below.
  std::unique_ptr<GKeyFile, void (*)(GKeyFile*)> file(f->keyFileNew(), f->keyFileFree);
  GError* error = nullptr;
  if (f->keyFileLoadFromData(file.get(), text->data(), text->size(), G_KEY_FILE_NONE, &error) ==
      FALSE) {
    if (error != nullptr) f->errorFree(error);
    return std::nullopt;
  }
  // GLib requires the error pointer to be null on entry. It still is, because a failed load has
  // already returned.
  gchar* value = f->keyFileGetString(file.get(), "Settings", key, &error);
  // A missing group or key sets the error and gives a null value, so the error is freed before the
  // value is tested.
  if (error != nullptr) f->errorFree(error);
  if (value == nullptr) return std::nullopt;
  // GLib hands over ownership of the string, so it is copied first and then released with GLib's
  // own free.
  std::string result(value);
  f->free(value);
  return result;
}

/// The value attribute of the property named IconThemeName in Xfce's xsettings channel.
std::optional<std::string> xfceValue(const std::string& path) {
  auto text = readSmallFile(path, maxSettingsBytes);
  if (!text) return std::nullopt;
  // A plain text search, not an XML parse. The opening quote in the pattern keeps it from matching
  // a longer name that merely ends in IconThemeName.
  const std::size_t property = text->find("name=\"IconThemeName\"");
  if (property == std::string::npos) return std::nullopt;
  const std::size_t tagEnd = text->find('>', property);
  const std::size_t value = text->find("value=\"", property);
  // A value found after the tag's '>' belongs to a later element, so this property has no value of
  // its own.
  if (value == std::string::npos || value > tagEnd) return std::nullopt;
  // Skips the 7 characters of value=" to reach the first character of the name.
  const std::size_t start = value + 7;
  const std::size_t end = text->find('"', start);
  if (end == std::string::npos || end > tagEnd) return std::nullopt;
  return text->substr(start, end - start);
}

// Compares whole entries, case included: "ubuntu:GNOME" matches "GNOME", but "GNOME-Classic" does
// not. In the last entry colon is npos and substr takes all that remains.
bool desktopIs(std::string_view currentDesktop, std::string_view name) {
  while (true) {
    const std::size_t colon = currentDesktop.find(':');
    if (currentDesktop.substr(0, colon) == name) return true;
    if (colon == std::string_view::npos) return false;
    currentDesktop.remove_prefix(colon + 1);
  }
}

// An unset variable and an empty one both give "", so callers apply their default to either.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

IconThemeSettings IconThemeSettings::fromEnvironment(const std::string& home) {
  IconThemeSettings settings;
  settings.configHome = environment("XDG_CONFIG_HOME");
  // A relative path counts as unset, as the XDG base directory rules ask.
  if (settings.configHome.empty() || settings.configHome.front() != '/') {
    settings.configHome = home + "/.config";
  }
  std::string dirs = environment("XDG_CONFIG_DIRS");
  if (dirs.empty()) dirs = "/etc/xdg";
  // A view into dirs, which must stay unchanged until the loop ends; each directory kept is copied
  // into its own string.
  std::string_view rest = dirs;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') settings.configDirectories.emplace_back(dir);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  settings.currentDesktop = environment("XDG_CURRENT_DESKTOP");
  // Stored as a callback, so GSettings is not asked until userIconTheme needs it.
  settings.gnomeSetting = [] { return gnomeIconTheme(); };
  return settings;
}

std::optional<std::string> userIconTheme(const IconThemeSettings& settings) {
  using Source = std::function<std::optional<std::string>()>;
  struct Desktop {
    std::string_view name;
    Source source;
  };
  const std::string& configHome = settings.configHome;
  // The sources run only when called, so a desktop that is not reached costs no file access. Their
  // order here decides which is asked first when currentDesktop names several. They capture locals
  // by reference and must not outlive this call.
  const std::array<Desktop, 4> desktops = {{
      {"GNOME",
       [&]() -> std::optional<std::string> {
         // Calling an empty std::function would throw, so an unset callback counts as no answer.
         if (!settings.gnomeSetting) return std::nullopt;
         return settings.gnomeSetting();
       }},
      {"KDE", [&] { return keyFileValue(configHome + "/kdeglobals", "Icons", "Theme"); }},
      {"XFCE",
       [&] { return xfceValue(configHome + "/xfce4/xfconf/xfce-perchannel-xml/xsettings.xml"); }},
      {"LXQt",
       [&] { return keyFileValue(configHome + "/lxqt/lxqt.conf", "General", "icon_theme"); }},
  }};
  const Source gtk = [&]() -> std::optional<std::string> {
    constexpr const char* file = "/gtk-3.0/settings.ini";
    constexpr const char* key = "gtk-icon-theme-name";
    // A name found here ends the GTK search even if usable() turns it down afterwards.
    if (auto name = gtkSetting(configHome + file, key)) return name;
    // GTK loads the config directories' files in order, each overriding the one before.
    std::optional<std::string> name;
    for (const std::string& dir : settings.configDirectories) {
      if (auto value = gtkSetting(dir + file, key)) name = std::move(value);
    }
    return name;
  };
  // An unusable name is treated like a missing one, so the search goes on: Theme=.. on KDE leads
  // to GTK and the other files, not to an error.
  const auto usable = [](const std::optional<std::string>& name) {
    return name && ThemeIndexReader::isPlainName(*name);
  };
  const std::string_view currentDesktop = settings.currentDesktop;

  for (const Desktop& desktop : desktops) {
    if (!desktopIs(currentDesktop, desktop.name)) continue;
    if (auto name = desktop.source(); usable(name)) return name;
  }
  if (auto name = gtk(); usable(name)) return name;
  // The second pass covers the desktops not in currentDesktop; those that are were already asked
  // above.
  for (const Desktop& desktop : desktops) {
    // GSettings is GNOME's alone: elsewhere GTK does not read it.
    if (desktop.name == "GNOME" || desktopIs(currentDesktop, desktop.name)) continue;
    if (auto name = desktop.source(); usable(name)) return name;
  }
  // Comes last, so a usable name from GTK or another desktop's file is preferred to KDE's default.
  if (desktopIs(currentDesktop, "KDE")) return "breeze";
  return std::nullopt;
}

}  // namespace adapter
