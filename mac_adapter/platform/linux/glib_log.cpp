// routeGLibLog: a log writer installed through dlsym in the GLib that dlopen brought in.
#include "mac_adapter/platform/linux/glib_log.h"

#include <dlfcn.h>
#include <glib.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "mac_adapter/diagnostic.h"

namespace adapter {
namespace {

/// The longest message kept in one diagnostic line.
constexpr std::size_t maxMessageBytes = 4096;

// Set by routeGLibLog before the writer is installed, so the writer reads it without the lock.
// While it is null, info and debug messages are dropped.
decltype(&g_log_writer_default_would_drop) wouldDrop = nullptr;

// The flags are a bit mask, so the gravest bit is tested first: a message flagged both warning and
// info is named "warning". Whatever matches no test is called "debug".
std::string_view levelName(GLogLevelFlags level) {
  if (level & G_LOG_LEVEL_ERROR) return "error";
  if (level & G_LOG_LEVEL_CRITICAL) return "critical";
  if (level & G_LOG_LEVEL_WARNING) return "warning";
  if (level & G_LOG_LEVEL_MESSAGE) return "message";
  if (level & G_LOG_LEVEL_INFO) return "info";
  return "debug";
}

// A negative length marks a NUL-terminated string; otherwise exactly that many bytes are taken,
// and no terminator may be assumed.
std::string_view fieldText(const GLogField& field) {
  if (field.value == nullptr) return {};
  const char* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput writeAsDiagnostic(GLogLevelFlags level, const GLogField* fields, gsize count,
                                   gpointer) {
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = fieldText(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = fieldText(fields[i]);
  }
  // Quiet needs an info or debug bit and no graver one. A level with none of these bits is not
  // quiet and is written.
  const bool quiet = (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) != 0 &&
                     (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                               G_LOG_LEVEL_MESSAGE)) == 0;
  if (quiet) {
    // The view may lack a terminator, so it is copied before it is passed on as a C string.
    const std::string domainText(domain);
    if (wouldDrop == nullptr || wouldDrop(level, domain.empty() ? nullptr : domainText.c_str())) {
      return G_LOG_WRITER_HANDLED;
    }
  }
  // Builds, for example, "GLib warning (Gtk): text"; without a domain the parentheses are left
  // out.
  std::string line = "GLib ";
  line.append(levelName(level));
  if (!domain.empty()) line.append(" (").append(domain).append(")");
  line.append(": ").append(message.substr(0, maxMessageBytes));
  // Line breaks become spaces so that one message stays one diagnostic line.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  logDiagnostic(line);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void routeGLibLog() {
  static std::mutex lock;
  static bool routed = false;
  std::lock_guard guard(lock);
  // GLib accepts a writer function only once in a process, so a second call must not reach it.
  if (routed) return;
  // Only a GLib already loaded: the handle is kept, as the library is never unloaded.
  void* glib = ::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  // Returns with the flag still false, so a later call tries again once GLib has been loaded.
  if (glib == nullptr) return;
  // Set before the functions are looked up, so a GLib without the setter is reported once and not
  // at each call.
  routed = true;
  wouldDrop = reinterpret_cast<decltype(&g_log_writer_default_would_drop)>(
      ::dlsym(glib, "g_log_writer_default_would_drop"));
  auto setWriter =
      reinterpret_cast<decltype(&g_log_set_writer_func)>(::dlsym(glib, "g_log_set_writer_func"));
  if (setWriter == nullptr) {
    logDiagnostic("GLib's log could not be routed to standard error: no g_log_set_writer_func");
    return;
  }
  setWriter(writeAsDiagnostic, nullptr, nullptr);
}

}  // namespace adapter
