// Scaling straight-alpha sRGB RGBA images: a private build of stb_image_resize.
//
// Debian's prebuilt libstb keeps the library's assertions, and some scale ratios trip its
// coefficient check (total < 1.1) and abort the process. A crafted icon must never do
// that, so the resizer is compiled here, static to this file, with the checks off: the
// code right after them renormalises the coefficients anyway.
#include "mac_adapter/platform/linux/icons/image_resize.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#define STBIR_ASSERT(condition) ((void)0)
#include <stb/stb_image_resize.h>

namespace adapter {

bool resizeRGBA(const std::uint8_t* source, int width, int height, std::uint8_t* destination,
                int outWidth, int outHeight) {
  constexpr int channels = 4;
  constexpr int alphaChannel = 3;
  return stbir_resize_uint8_srgb(source, width, height, 0, destination, outWidth, outHeight, 0,
                                 channels, alphaChannel, 0) != 0;
}

}  // namespace adapter
