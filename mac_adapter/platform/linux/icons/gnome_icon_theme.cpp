// gnomeIconTheme: the schema looked up first, so that a missing one is no error of GIO's.
#include "mac_adapter/platform/linux/icons/gnome_icon_theme.h"

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform/linux/icons/gio_functions.h"

namespace adapter {
namespace {

constexpr const char* schemaId = "org.gnome.desktop.interface";
constexpr const char* key = "icon-theme";

/// Whether `schema` has the key as a string. GSettings aborts the process on a key it does not
/// know, and a key of another type (a schema anyone can install) makes reading it as a string
/// a GLib critical, fatal under G_DEBUG=fatal-warnings; such a key is ignored, with one
/// diagnostic.
bool hasTextKey(const GioFunctions& f, GSettingsSchema* schema) {
  if (f.schemaHasKey(schema, key) == FALSE) return false;
  GSettingsSchemaKey* schemaKey = f.schemaGetKey(schema, key);
  if (schemaKey == nullptr) return false;
  const bool text =
      f.variantTypeEqual(f.schemaKeyGetValueType(schemaKey), G_VARIANT_TYPE_STRING) != FALSE;
  f.schemaKeyUnref(schemaKey);
  if (!text) {
    logDiagnostic(std::string("the GSettings key ") + schemaId + " " + key +
                  " is not a string; it is ignored");
  }
  return text;
}

/// The key's value in `source` through `backend` (null: the default one). GSettings aborts
/// the process on a schema it does not know, so it is looked up before it is asked.
std::optional<std::string> read(const GioFunctions& f, GSettingsSchemaSource* source,
                                GSettingsBackend* backend) {
  if (source == nullptr) return std::nullopt;
  GSettingsSchema* schema = f.schemaSourceLookup(source, schemaId, TRUE);
  if (schema == nullptr) return std::nullopt;
  std::optional<std::string> value;
  if (hasTextKey(f, schema)) {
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
    GSettings* made =
        hasTextKey(*f, schema) ? f->settingsNewFull(schema, nullptr, nullptr) : nullptr;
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
