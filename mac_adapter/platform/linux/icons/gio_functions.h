// GIO's settings and GLib's key-file reader, loaded from the shared library when first needed.
#pragma once

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

namespace adapter {

/// The GLib and GIO functions the icon theme settings are read with, typed as declared.
struct GioFunctions {
  decltype(&g_key_file_new) keyFileNew;
  decltype(&g_key_file_free) keyFileFree;
  decltype(&g_key_file_load_from_data) keyFileLoadFromData;
  decltype(&g_key_file_get_string) keyFileGetString;
  decltype(&g_settings_schema_source_get_default) schemaSourceGetDefault;
  decltype(&g_settings_schema_source_new_from_directory) schemaSourceNewFromDirectory;
  decltype(&g_settings_schema_source_unref) schemaSourceUnref;
  decltype(&g_settings_schema_source_lookup) schemaSourceLookup;
  decltype(&g_settings_schema_has_key) schemaHasKey;
  decltype(&g_settings_schema_get_key) schemaGetKey;
  decltype(&g_settings_schema_key_get_value_type) schemaKeyGetValueType;
  decltype(&g_settings_schema_key_unref) schemaKeyUnref;
  decltype(&g_variant_type_equal) variantTypeEqual;
  decltype(&g_settings_schema_unref) schemaUnref;
  decltype(&g_keyfile_settings_backend_new) keyfileBackendNew;
  decltype(&g_settings_new_full) settingsNewFull;
  decltype(&g_settings_get_string) settingsGetString;
  decltype(&g_object_unref) objectUnref;
  decltype(&g_free) free;
  decltype(&g_error_free) errorFree;
};

/// The functions, from libgio-2.0.so.0 (and the GLib it brings) loaded at the first call, so
/// that a process that looks up no themed icon maps neither; null when they cannot be had
/// (said once in a diagnostic). Safe from any thread.
const GioFunctions* gioFunctions();

}  // namespace adapter
