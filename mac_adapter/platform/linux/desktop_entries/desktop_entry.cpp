// DesktopEntry: what one freedesktop desktop entry file declares, read with GLib's key-file reader.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry.h"

#include <glib.h>

#include <cstdlib>
#include <memory>

#include "adapter_core/unicode_text.h"

namespace adapter {
namespace {

constexpr const char* group = "Desktop Entry";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct TextFree {
  void operator()(gchar* text) const { g_free(text); }
};
struct ListFree {
  void operator()(gchar** list) const { g_strfreev(list); }
};

// Each reading failure of GLib allocates its error; these take it and let it go.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
  GError** out() {
    if (error != nullptr) g_error_free(error);
    error = nullptr;
    return &error;
  }
};

std::optional<std::string> stringValue(GKeyFile* file, const std::string& key) {
  ErrorHolder error;
  std::unique_ptr<gchar, TextFree> value(
      g_key_file_get_string(file, group, key.c_str(), error.out()));
  if (!value || !UnicodeText::isValidUTF8(value.get())) return std::nullopt;
  return std::string(value.get());
}

std::optional<std::string> localisedValue(GKeyFile* file, const std::string& key,
                                          const std::vector<std::string>& variants) {
  for (const auto& variant : variants) {
    if (auto value = stringValue(file, key + "[" + variant + "]")) return value;
  }
  return stringValue(file, key);
}

bool booleanValue(GKeyFile* file, const char* key) {
  ErrorHolder error;
  return g_key_file_get_boolean(file, group, key, error.out()) != FALSE && error.error == nullptr;
}

std::vector<std::string> listValue(GKeyFile* file, const char* key) {
  ErrorHolder error;
  gsize length = 0;
  std::unique_ptr<gchar*, ListFree> list(
      g_key_file_get_string_list(file, group, key, &length, error.out()));
  std::vector<std::string> items;
  if (!list) return items;
  for (gsize i = 0; i < length; ++i) {
    if (list.get()[i][0] != '\0' && UnicodeText::isValidUTF8(list.get()[i])) {
      items.emplace_back(list.get()[i]);
    }
  }
  return items;
}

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
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  ErrorHolder error;
  // Translations are kept whatever GLib takes the process's languages to be: the locale is
  // chosen here.
  if (!g_key_file_load_from_data(file.get(), bytes.data(), bytes.size(),
                                 G_KEY_FILE_KEEP_TRANSLATIONS, error.out())) {
    return std::nullopt;
  }
  std::unique_ptr<gchar, TextFree> start(g_key_file_get_start_group(file.get()));
  if (!start || std::string_view(start.get()) != group) return std::nullopt;

  const auto variants = localeVariants(locale);
  DesktopEntry entry;
  entry.type = stringValue(file.get(), "Type").value_or("");
  entry.name = localisedValue(file.get(), "Name", variants).value_or("");
  entry.icon = localisedValue(file.get(), "Icon", variants);
  entry.exec = stringValue(file.get(), "Exec");
  entry.tryExec = stringValue(file.get(), "TryExec");
  entry.startupWMClass = stringValue(file.get(), "StartupWMClass");
  entry.mimeTypes = listValue(file.get(), "MimeType");
  entry.hidden = booleanValue(file.get(), "Hidden");
  entry.noDisplay = booleanValue(file.get(), "NoDisplay");
  return entry;
}

}  // namespace adapter
