// SvgRasterizer: SVG documents drawn at an exact size with librsvg, opened when first needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter::SvgRasterizer {

/// The largest SVG file drawn; a larger one is refused with a diagnostic.
inline constexpr std::size_t maxSvgBytes = 4 * 1024 * 1024;

/// Whether `path` names an SVG file by its extension (".svg" in any case).
bool isSvgPath(std::string_view path);

/// The document in `svg` drawn into a transparent `pixels` x `pixels` image, fitted inside it
/// with its aspect ratio kept and centred, as straight-alpha RGBA, on the calling thread and
/// with no bound on its time or memory: only the drawing worker calls it, which the kernel's
/// limits bound. Nothing when `pixels` is not from 1 to PngCodec::maxSide, the data is over
/// maxSvgBytes or no SVG, or librsvg cannot be loaded (one diagnostic for the process). The
/// first call loads librsvg (and with it cairo and GObject); nothing is loaded before.
std::optional<RgbaImage> draw(std::span<const std::uint8_t> svg, int pixels);

/// Whether `svg` may declare entities: it holds "<!ENTITY", a NUL byte, a gzip header or an
/// XML declaration naming an encoding other than UTF-8, ASCII or Latin-1, or it does not
/// begin with an ASCII "<" (UTF-16, EBCDIC). librsvg keeps part
/// of every entity declaration it parses for the life of its process.
bool mayDeclareEntities(std::span<const std::uint8_t> svg);

/// Whether the shared library `soname` can be opened and has every function the rasterizer
/// calls. Loads and keeps it; for checking the loading path with other libraries.
bool libraryServes(const char* soname);

}  // namespace adapter::SvgRasterizer
