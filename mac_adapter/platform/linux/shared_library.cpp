// SharedLibrary: dlopen and dlsym behind a typed binding.
#include "mac_adapter/platform/linux/shared_library.h"

#include <dlfcn.h>

#include "mac_adapter/platform/linux/glib_log.h"

namespace adapter {

std::optional<SharedLibrary> SharedLibrary::open(const char* soname, std::string& reason) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    reason = error != nullptr ? error : std::string(soname) + " could not be loaded";
    return std::nullopt;
  }
  // Every library that brings GLib in is opened here, so its log is routed before it is used.
  routeGLibLog();
  return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace adapter
