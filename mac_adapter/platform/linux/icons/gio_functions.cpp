// GioFunctions: libgio-2.0 opened with dlopen at the first call and its functions bound.
#include "mac_adapter/platform/linux/icons/gio_functions.h"

#include <memory>
#include <string>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform/linux/shared_library.h"

namespace adapter {
namespace {

constexpr const char* librarySoname = "libgio-2.0.so.0";

// All or nothing: the result is either a table with every pointer bound or null with `reason`
// filled in. Callers can therefore use any member without checking it.
std::unique_ptr<GioFunctions> load(std::string& reason) {
  const auto library = SharedLibrary::open(librarySoname, reason);
  if (!library) return nullptr;
  auto functions = std::make_unique<GioFunctions>();
  // Each bind call takes its type from the member it fills, so a name paired with the wrong member
  // could be called with the wrong signature. The chain stops at the first function that is
  // missing.
  GioFunctions& f = *functions;
  // GLib's and GObject's functions are found through GIO's own dependencies.
  const bool bound =
      library->bind("g_key_file_new", f.keyFileNew) &&
      library->bind("g_key_file_free", f.keyFileFree) &&
      library->bind("g_key_file_load_from_data", f.keyFileLoadFromData) &&
      library->bind("g_key_file_get_string", f.keyFileGetString) &&
      library->bind("g_settings_schema_source_get_default", f.schemaSourceGetDefault) &&
      library->bind("g_settings_schema_source_new_from_directory",
                    f.schemaSourceNewFromDirectory) &&
      library->bind("g_settings_schema_source_unref", f.schemaSourceUnref) &&
      library->bind("g_settings_schema_source_lookup", f.schemaSourceLookup) &&
      library->bind("g_settings_schema_has_key", f.schemaHasKey) &&
      library->bind("g_settings_schema_get_key", f.schemaGetKey) &&
      library->bind("g_settings_schema_key_get_value_type", f.schemaKeyGetValueType) &&
      library->bind("g_settings_schema_key_unref", f.schemaKeyUnref) &&
      library->bind("g_variant_type_equal", f.variantTypeEqual) &&
      library->bind("g_settings_schema_unref", f.schemaUnref) &&
      library->bind("g_keyfile_settings_backend_new", f.keyfileBackendNew) &&
      library->bind("g_settings_new_full", f.settingsNewFull) &&
      library->bind("g_settings_get_string", f.settingsGetString) &&
      library->bind("g_object_unref", f.objectUnref) && library->bind("g_free", f.free) &&
      library->bind("g_error_free", f.errorFree);
  // A table filled only in part is freed here and never handed out.
  if (!bound) {
    reason = std::string(librarySoname) + " lacks a function the icon theme settings need";
    return nullptr;
  }
  return functions;
}

}  // namespace

const GioFunctions* gioFunctions() {
  // The language runs this initializer once, and threads that arrive meanwhile wait for it. A
  // failure is kept as well: null is returned from then on, with no second attempt and no second
  // diagnostic.
  static const GioFunctions* const functions = [] {
    std::string reason;
    std::unique_ptr<GioFunctions> loaded = load(reason);
    if (!loaded) {
      logDiagnostic("icon theme settings are read without GIO: " + reason);
    }
    // Ownership is given up on purpose. The table is never deleted, so the pointer stays valid
    // until the process ends, even while static objects are being destroyed.
    return loaded.release();
  }();
  return functions;
}

}  // namespace adapter
