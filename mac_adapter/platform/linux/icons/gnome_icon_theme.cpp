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
  // The default source is GIO's own, shared and never freed.
  return read(*f, f->schemaSourceGetDefault(), nullptr);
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
