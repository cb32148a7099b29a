// DesktopEntry: what one freedesktop desktop entry file declares, read with GLib's key-file reader.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry.h"

#include <array>
#include <cstdlib>

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform/linux/desktop_entries/glib_key_file.h"
#include "mac_adapter/platform/linux/desktop_entries/key_file_lines.h"

namespace adapter {
namespace {

constexpr const char* group = "Desktop Entry";
// Every key readDesktopEntry asks for; the lines of others are not handed to GLib.
constexpr std::array<std::string_view, 9> keysRead = {
    "Type", "Name", "Icon", "Exec", "TryExec", "StartupWMClass", "MimeType", "Hidden", "NoDisplay"};

// Reads the `[Desktop Entry]` group. A key the file lacks is not asked for: GLib would format
// an error message for it, whether the caller wants one or not. Nor is an error wanted: the
// outcome alone decides.
class KeyFile {
 public:
  explicit KeyFile(const GLibKeyFileFunctions& glib) : glib_(glib), file_(glib.keyFileNew()) {}
  ~KeyFile() { glib_.keyFileFree(file_); }
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  bool load(std::string_view bytes) {
    // Translations are kept whatever GLib takes the process's languages to be: the locale
    // is chosen here.
    return glib_.loadFromData(file_, bytes.data(), bytes.size(), G_KEY_FILE_KEEP_TRANSLATIONS,
                              nullptr) != FALSE;
  }

  std::optional<std::string> startGroup() const { return take(glib_.getStartGroup(file_)); }

  std::optional<std::string> string(const std::string& key) const {
    if (!has(key.c_str())) return std::nullopt;
    auto value = take(glib_.getString(file_, group, key.c_str(), nullptr));
    if (!value || !UnicodeText::isValidUTF8(*value)) return std::nullopt;
    return value;
  }

  std::optional<std::string> localised(const std::string& key,
                                       const std::vector<std::string>& variants) const {
    for (const auto& variant : variants) {
      if (auto value = string(key + "[" + variant + "]")) return value;
    }
    return string(key);
  }

  bool boolean(const char* key) const {
    // False, too, when the key is missing or holds no boolean.
    return has(key) && glib_.getBoolean(file_, group, key, nullptr) != FALSE;
  }

  std::vector<std::string> list(const char* key) const {
    std::vector<std::string> items;
    if (!has(key)) return items;
    gsize length = 0;
    gchar** list = glib_.getStringList(file_, group, key, &length, nullptr);
    if (list == nullptr) return items;
    for (gsize i = 0; i < length; ++i) {
      if (list[i][0] != '\0' && UnicodeText::isValidUTF8(list[i])) items.emplace_back(list[i]);
    }
    glib_.freeStringList(list);
    return items;
  }

 private:
  /// Whether the group holds `key` (the group is there: the caller made sure).
  bool has(const char* key) const { return glib_.hasKey(file_, group, key, nullptr) != FALSE; }

  std::optional<std::string> take(gchar* text) const {
    if (text == nullptr) return std::nullopt;
    std::string value(text);
    glib_.free(text);
    return value;
  }

  const GLibKeyFileFunctions& glib_;
  GKeyFile* file_;
};

}  // namespace

std::vector<std::string> localeVariants(std::string_view locale) {
  std::string_view modifier;
  if (const auto at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (const auto dot = locale.find('.'); dot != std::string_view::npos) {
    locale = locale.substr(0, dot);
  }
  std::string_view country;
  if (const auto underscore = locale.find('_'); underscore != std::string_view::npos) {
    country = locale.substr(underscore + 1);
    locale = locale.substr(0, underscore);
  }
  const std::string lang(locale);
  if (lang.empty() || lang == "C" || lang == "POSIX") return {};
  std::vector<std::string> variants;
  if (!country.empty() && !modifier.empty()) {
    variants.push_back(lang + "_" + std::string(country) + "@" + std::string(modifier));
  }
  if (!country.empty()) variants.push_back(lang + "_" + std::string(country));
  if (!modifier.empty()) variants.push_back(lang + "@" + std::string(modifier));
  variants.push_back(lang);
  return variants;
}

std::string messagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return "";
}

std::optional<DesktopEntry> readDesktopEntry(std::string_view bytes, std::string_view locale) {
  if (bytes.size() > maxDesktopEntryBytes) return std::nullopt;
  const GLibKeyFileFunctions* glib = glibKeyFile();
  if (glib == nullptr) return std::nullopt;
  const auto variants = localeVariants(locale);
  KeyFile file(*glib);
  // Distributions' files carry dozens of translations and keys never read here; GLib would
  // parse, store and free each of them.
  if (!file.load(keyFileLinesToRead(bytes, keysRead, variants)) || file.startGroup() != group)
    return std::nullopt;

  DesktopEntry entry;
  entry.type = file.string("Type").value_or("");
  entry.name = file.localised("Name", variants).value_or("");
  entry.icon = file.localised("Icon", variants);
  entry.exec = file.string("Exec");
  entry.tryExec = file.string("TryExec");
  entry.startupWMClass = file.string("StartupWMClass");
  entry.mimeTypes = file.list("MimeType");
  entry.hidden = file.boolean("Hidden");
  entry.noDisplay = file.boolean("NoDisplay");
  return entry;
}

}  // namespace adapter
