// PixbufDecoder: the other image formats GTK draws icons from (XPM, JPEG, GIF, BMP, ICO, TIFF),
// decoded by gdk-pixbuf, opened when first needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mac_adapter/platform/linux/icons/icon_budget.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter::PixbufDecoder {

/// The largest file decoded this way. An XPM spells out every pixel, so this also bounds what
/// one can decode to.
inline constexpr std::size_t maxBytes = 4 * 1024 * 1024;

/// gdk-pixbuf's name for the format `start` (a file's first bytes) begins like, among those
/// decoded here; null for any other, SVG and PNG included (they have readers of their own).
const char* formatOf(std::span<const std::uint8_t> start);

/// The first image of the file in `bytes`, in formatOf()'s format, as 8-bit straight-alpha
/// RGBA. Its declared pixels and its bytes are taken from `budget` before any pixel is
/// decoded; nothing when they do not fit, a side is over PngCodec::maxSide, the data is over
/// maxBytes, of another format or corrupt, or gdk-pixbuf cannot be loaded (one diagnostic for
/// the process). The first call loads libgdk_pixbuf-2.0; nothing is loaded before.
std::optional<RgbaImage> decode(std::span<const std::uint8_t> bytes, IconBudget& budget);

}  // namespace adapter::PixbufDecoder
