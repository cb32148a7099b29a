// SharedLibrary: a library opened with dlopen when first needed, and its functions bound.
#pragma once

#include <optional>
#include <string>

namespace adapter {

/// A shared library opened for the life of the process: it is never closed, because the
/// functions bound from it are handed out (and GLib-based libraries do not support unloading).
class SharedLibrary {
 public:
  /// Opens `soname` with its symbols resolved now and kept local; nothing when it cannot be
  /// opened, with the loader's reason in `reason`. When the library brought GLib in, GLib's
  /// log goes to standard error from then on (routeGLibLog).
  static std::optional<SharedLibrary> open(const char* soname, std::string& reason);

  /// Binds `function` to the library's symbol `name`; false (and `function` null) when the
  /// library has no such symbol.
  template <typename Function>
  bool bind(const char* name, Function& function) const {
    function = reinterpret_cast<Function>(symbol(name));
    return function != nullptr;
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* symbol(const char* name) const;

  void* handle_;
};

}  // namespace adapter
