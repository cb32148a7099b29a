// Scaling straight-alpha sRGB RGBA images with stb_image_resize.
#pragma once

#include <cstdint>

namespace adapter {

/// Scales `source` (width x height RGBA8, sRGB, straight alpha, rows packed) into
/// `destination` (outWidth x outHeight, same layout) with the default high-quality filters,
/// weighting colour by alpha so that colour under transparent pixels does not bleed.
/// Returns false when scaling fails. Never aborts the process.
bool resizeRGBA(const std::uint8_t* source, int width, int height, std::uint8_t* destination,
                int outWidth, int outHeight);

}  // namespace adapter
