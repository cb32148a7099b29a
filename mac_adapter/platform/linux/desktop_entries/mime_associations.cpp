// Browser associations: what the mimeapps.list files add to and take from the two types that make
// a browser, and how they combine with an entry's own MimeType.
//
// GLib, which desktops list applications through, departs from the association specification in
// three ways, and this file follows it: the association groups of the desktop-specific
// `$desktop-mimeapps.list` files are ignored (the specification forbids them there too), so
// those files are not read at all; `[Default Applications]` adds no handler (the specification's
// suggested listing adds defaults first); and a data directory's list reaches only the IDs whose
// file is in that directory or a later one.
#include "mac_adapter/platform/linux/desktop_entries/mime_associations.h"

#include <algorithm>
#include <cstdlib>

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform/linux/desktop_entries/glib_key_file.h"

namespace adapter {
namespace {

constexpr std::string_view desktopSuffix = ".desktop";

std::vector<std::string> idsOf(const GLibKeyFileFunctions& glib, GKeyFile* file, const char* group,
                               const char* type) {
  std::vector<std::string> ids;
  if (glib.hasKey(file, group, type, nullptr) == FALSE) return ids;
  gsize length = 0;
  gchar** list = glib.getStringList(file, group, type, &length, nullptr);
  if (list == nullptr) return ids;
  for (gsize i = 0; i < length; ++i) {
    const std::string_view name = list[i];
    if (name.size() > desktopSuffix.size() && name.ends_with(desktopSuffix) &&
        UnicodeText::isValidUTF8(name)) {
      ids.emplace_back(name.substr(0, name.size() - desktopSuffix.size()));
    }
  }
  glib.freeStringList(list);
  return ids;
}

bool holds(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void appendAbsolute(std::vector<std::string>& out, std::string_view list) {
  while (true) {
    const auto colon = list.find(':');
    std::string item(list.substr(0, colon));
    while (item.size() > 1 && item.back() == '/') item.pop_back();
    if (!item.empty() && item.front() == '/' &&
        std::find(out.begin(), out.end(), item) == out.end()) {
      out.push_back(std::move(item));
    }
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<BrowserAssociations> readMimeAppsList(std::string_view bytes) {
  if (bytes.size() > maxDesktopEntryBytes) return std::nullopt;
  const GLibKeyFileFunctions* glib = glibKeyFile();
  if (glib == nullptr) return std::nullopt;
  GKeyFile* file = glib->keyFileNew();
  std::optional<BrowserAssociations> lists;
  if (glib->loadFromData(file, bytes.data(), bytes.size(), G_KEY_FILE_NONE, nullptr) != FALSE) {
    constexpr const char* added = "Added Associations";
    constexpr const char* removed = "Removed Associations";
    constexpr const char* https = "x-scheme-handler/https";
    constexpr const char* html = "text/html";
    lists =
        BrowserAssociations{idsOf(*glib, file, added, https), idsOf(*glib, file, removed, https),
                            idsOf(*glib, file, added, html), idsOf(*glib, file, removed, html)};
  }
  glib->keyFileFree(file);
  return lists;
}

std::vector<std::string> associationConfigDirectories(const std::string& home) {
  std::vector<std::string> directories;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') {
    appendAbsolute(directories, configHome);
  } else {
    appendAbsolute(directories, home + "/.config");
  }
  const char* configDirs = std::getenv("XDG_CONFIG_DIRS");
  const std::size_t before = directories.size();
  if (configDirs != nullptr && configDirs[0] != '\0') appendAbsolute(directories, configDirs);
  if (directories.size() == before) appendAbsolute(directories, "/etc/xdg");
  return directories;
}

DesktopApplicationOpens opensWithAssociations(const std::vector<const BrowserAssociations*>& lists,
                                              std::size_t configCount, std::size_t dataIndex,
                                              const std::string& id, const DesktopEntry& entry) {
  const std::size_t own = configCount + dataIndex;
  auto decide = [&](auto added, auto removed, bool declared) {
    for (std::size_t i = 0; i <= own; ++i) {
      if (const BrowserAssociations* list = i < lists.size() ? lists[i] : nullptr) {
        if (holds(list->*added, id)) return true;
        if (holds(list->*removed, id)) return false;
      }
      if (i == own && declared) return true;
    }
    return false;
  };
  return {
      decide(&BrowserAssociations::addedHttps, &BrowserAssociations::removedHttps,
             entry.opensHttps),
      decide(&BrowserAssociations::addedHtml, &BrowserAssociations::removedHtml, entry.opensHtml)};
}

}  // namespace adapter
