// ImageHeaders: the size an image's header declares, read before gdk-pixbuf is given the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace adapter::ImageHeaders {

/// A width and height as a header declares them; {0, 0} for a format whose header is not read
/// here.
struct DeclaredSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// The size the header at the start of `bytes` declares, for `format` (PixbufDecoder's name
/// of it): BMP (its info header of a known length, within the file), ICO (a directory whose
/// entries lie within the file; the largest entry), GIF (the logical screen) and XPM (the
/// values line). {0, 0} for JPEG, TIFF and other formats. Nothing when the header is cut
/// short, of an unknown layout or declares an empty side: gdk-pixbuf is not to be given it,
/// since some of its loaders allocate what a header says before any size is checked.
std::optional<DeclaredSize> declaredSize(std::string_view format,
                                         std::span<const std::uint8_t> bytes);

}  // namespace adapter::ImageHeaders
