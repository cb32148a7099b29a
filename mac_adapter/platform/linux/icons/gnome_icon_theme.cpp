// gnomeIconTheme: the schema looked up first, so that a missing one is no error of GIO's.
#include "mac_adapter/platform/linux/icons/gnome_icon_theme.h"


#include "mac_adapter/platform/linux/icons/gio_functions.h"

namespace adapter {
namespace {

constexpr const char* schemaId = "org.gnome.desktop.interface";
constexpr const char* key = "icon-theme";

/// The key's value in `source` through `backend` (null: the default one). GSettings aborts
/// the process on a schema or key it does not know, so both are checked before it is asked.
std::optional<std::string> read(const GioFunctions& f, GSettingsSchemaSource* source,
                                GSettingsBackend* backend) {
  if (source == nullptr) return std::nullopt;
  GSettingsSchema* schema = f.schemaSourceLookup(source, schemaId, TRUE);
  if (schema == nullptr) return std::nullopt;
  std::optional<std::string> value;
  if (f.schemaHasKey(schema, key) != FALSE) {
    GSettings* settings = f.settingsNewFull(schema, backend, nullptr);
    if (settings != nullptr) {
      gchar* text = f.settingsGetString(settings, key);
      if (text != nullptr && text[0] != '\0') value = text;
      f.free(text);
      f.objectUnref(settings);
    }
  }
  f.schemaUnref(schema);
  return value;
}

}  // namespace

std::optional<std::string> gnomeIconTheme() {
  const GioFunctions* f = gioFunctions();
  if (f == nullptr) return std::nullopt;
  // One settings object for the process: each one made subscribes to the backend's change
  // notices, and reading it again gives the value as it is now. Null when there is no schema.
  static GSettings* const settings = [f]() -> GSettings* {
    GSettingsSchemaSource* source = f->schemaSourceGetDefault();  // GIO's own, never freed
    if (source == nullptr) return nullptr;
    GSettingsSchema* schema = f->schemaSourceLookup(source, schemaId, TRUE);
    if (schema == nullptr) return nullptr;
    GSettings* made = f->schemaHasKey(schema, key) != FALSE
                          ? f->settingsNewFull(schema, nullptr, nullptr)
                          : nullptr;
    f->schemaUnref(schema);
    return made;
  }();
  if (settings == nullptr) return std::nullopt;
  std::optional<std::string> value;
  gchar* text = f->settingsGetString(settings, key);
  if (text != nullptr && text[0] != '\0') value = text;
  f->free(text);
  return value;
}

std::optional<std::string> gnomeIconTheme(const std::string& schemaDirectory,
                                          const std::string& settingsFile) {
  const GioFunctions* f = gioFunctions();
  if (f == nullptr) return std::nullopt;
  GError* error = nullptr;
  GSettingsSchemaSource* source =
      f->schemaSourceNewFromDirectory(schemaDirectory.c_str(), nullptr, TRUE, &error);
  if (error != nullptr) f->errorFree(error);
  if (source == nullptr) return std::nullopt;
  GSettingsBackend* backend = f->keyfileBackendNew(settingsFile.c_str(), "/", nullptr);
  auto value = read(*f, source, backend);
  f->objectUnref(backend);
  f->schemaSourceUnref(source);
  return value;
}

}  // namespace adapter
