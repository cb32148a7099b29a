// GLib's key-file reader, loaded from the shared library when first needed.
#include "mac_adapter/platform/linux/desktop_entries/glib_key_file.h"

#include <mutex>

#include "mac_adapter/platform/linux/shared_library.h"

namespace adapter {
namespace {

// Opens libglib-2.0.so.0 and binds the whole function table in a single attempt, whose outcome,
// good or bad, is kept for later calls. glibKeyFile() and glibLoadError() both go through
// loaded(), so whichever is called first triggers the load and both report on the same attempt.
struct Loaded {
  GLibKeyFileFunctions functions{};
  bool ok = false;
  std::string error;
};

Loaded load() {
  Loaded loaded;
  const auto library = SharedLibrary::open("libglib-2.0.so.0", loaded.error);
  if (!library) return loaded;
  auto& f = loaded.functions;
  // The chain stops at the first bind that fails, so later pointers stay null from the
  // `functions{}` initialiser. That is why glibKeyFile() gives out the table only when ok is set.
  loaded.ok = library->bind("g_key_file_new", f.keyFileNew) &&
              library->bind("g_key_file_free", f.keyFileFree) &&
              library->bind("g_key_file_load_from_data", f.loadFromData) &&
              library->bind("g_key_file_get_start_group", f.getStartGroup) &&
              library->bind("g_key_file_has_key", f.hasKey) &&
              library->bind("g_key_file_get_string", f.getString) &&
              library->bind("g_key_file_get_boolean", f.getBoolean) &&
              library->bind("g_key_file_get_string_list", f.getStringList) &&
              library->bind("g_free", f.free) && library->bind("g_strfreev", f.freeStringList) &&
              library->bind("g_error_free", f.errorFree) &&
              library->bind("g_shell_parse_argv", f.shellParseArgv);
  if (!loaded.ok) loaded.error = "libglib-2.0.so.0 lacks a key-file function";
  return loaded;
}

const Loaded& loaded() {
  // Racing first callers wait here until one load() has finished.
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
