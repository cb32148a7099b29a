// GLib's key-file reader, loaded from the shared library when first needed.
#pragma once

#include <glib.h>

#include <string>

namespace adapter {

/// The GLib functions the desktop entry reader calls (the shell parser for `Exec`), typed as
/// GLib declares them.
struct GLibKeyFileFunctions {
  decltype(&g_key_file_new) keyFileNew;
  decltype(&g_key_file_free) keyFileFree;
  decltype(&g_key_file_load_from_data) loadFromData;
  decltype(&g_key_file_get_start_group) getStartGroup;
  decltype(&g_key_file_has_key) hasKey;
  decltype(&g_key_file_get_string) getString;
  decltype(&g_key_file_get_boolean) getBoolean;
  decltype(&g_key_file_get_string_list) getStringList;
  decltype(&g_free) free;
  decltype(&g_strfreev) freeStringList;
  decltype(&g_error_free) errorFree;
  decltype(&g_shell_parse_argv) shellParseArgv;
};

/// The functions, from libglib-2.0.so.0 loaded at the first call (a process that reads no
/// desktop entry never maps GLib); null when it cannot be loaded. Safe from any thread.
const GLibKeyFileFunctions* glibKeyFile();

/// Why glibKeyFile() gave null; empty when it did not.
std::string glibLoadError();

}  // namespace adapter
