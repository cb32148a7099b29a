// Themed icon lookup that finds nothing, until the icon theme reader lands: entries named by a
// theme icon get the generic icon meanwhile.
#include "mac_adapter/platform/linux/desktop_entries/icon_theme_stub.h"

namespace adapter {

std::optional<std::string> findThemedIcon(std::string_view, int) { return std::nullopt; }

}  // namespace adapter
