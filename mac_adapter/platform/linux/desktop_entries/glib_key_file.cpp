// GLib's key-file reader, loaded from the shared library when first needed.
#include "mac_adapter/platform/linux/desktop_entries/glib_key_file.h"

#include <dlfcn.h>

#include <mutex>

namespace adapter {
namespace {

struct Loaded {
  GLibKeyFileFunctions functions{};
  bool ok = false;
  std::string error;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(dlsym(library, name));
  return out != nullptr;
}

Loaded load() {
  Loaded loaded;
  void* library = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    loaded.error = why != nullptr ? why : "libglib-2.0.so.0 could not be loaded";
    return loaded;
  }
  auto& f = loaded.functions;
  loaded.ok = resolve(library, "g_key_file_new", f.keyFileNew) &&
              resolve(library, "g_key_file_free", f.keyFileFree) &&
              resolve(library, "g_key_file_load_from_data", f.loadFromData) &&
              resolve(library, "g_key_file_get_start_group", f.getStartGroup) &&
              resolve(library, "g_key_file_has_key", f.hasKey) &&
              resolve(library, "g_key_file_get_string", f.getString) &&
              resolve(library, "g_key_file_get_boolean", f.getBoolean) &&
              resolve(library, "g_key_file_get_string_list", f.getStringList) &&
              resolve(library, "g_free", f.free) &&
              resolve(library, "g_strfreev", f.freeStringList) &&
              resolve(library, "g_error_free", f.errorFree);
  // The library stays loaded for the life of the process: its functions are handed out.
  if (!loaded.ok) loaded.error = "libglib-2.0.so.0 lacks a key-file function";
  return loaded;
}

const Loaded& loaded() {
  static const Loaded instance = load();
  return instance;
}

}  // namespace

const GLibKeyFileFunctions* glibKeyFile() {
  const auto& instance = loaded();
  return instance.ok ? &instance.functions : nullptr;
}

std::string glibLoadError() { return loaded().error; }

}  // namespace adapter
