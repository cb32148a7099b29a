// Fuzz target: reading a desktop entry (and the same bytes as a mimeapps.list), under every locale
// shape.
//
// Any bytes must be read or refused without a crash, whatever is read must be valid UTF-8, since
// it may reach the parent as a name, a path or an identifier, and the adapter's own reading must
// give what GLib's key-file reader alone gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry.h"
#include "mac_adapter/platform/linux/desktop_entries/mime_associations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first line, when short, is the locale; the rest is the file.
  std::string_view locale;
  if (const auto end = bytes.find('\n'); end != std::string_view::npos && end < 40) {
    locale = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
  }
  const auto context = adapter::DesktopEntryContext::of(locale, {"GNOME", "XFCE"});
  const auto entry = adapter::readDesktopEntry(bytes, context);
  if (entry != adapter::readDesktopEntryWithGLib(bytes, context)) std::abort();
  if (!entry) return 0;
  const auto valid = [](std::string_view text) { return adapter::UnicodeText::isValidUTF8(text); };
  bool ok = valid(entry->type) && valid(entry->name);
  for (const auto* text : {&entry->icon, &entry->exec, &entry->tryExec, &entry->startupWMClass,
                           &entry->execProgramName}) {
    ok = ok && (!*text || valid(**text));
  }
  const auto associations = adapter::readMimeAppsList(bytes);
  if (associations) {
    for (const auto* ids : {&associations->addedHttps, &associations->removedHttps,
                            &associations->addedHtml, &associations->removedHtml}) {
      for (const auto& id : *ids) ok = ok && valid(id);
    }
  }
  if (!ok) std::abort();
  return 0;
}
