// Themed icon lookup, declared here until the icon theme reader lands beside the other icon code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace adapter {
/// The file of the themed icon `name` for drawing at `pixels`: the user's theme when known,
/// then hicolor, then /usr/share/pixmaps; the closest size at or above `pixels`; PNG or SVG.
/// nullopt when nothing usable is found.
std::optional<std::string> findThemedIcon(std::string_view name, int pixels);
}  // namespace adapter
