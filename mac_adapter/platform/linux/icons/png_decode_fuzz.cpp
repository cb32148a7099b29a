// Fuzz target: PNG decoding with its size limit, then scaling to an icon size as drawing does.
//
// The first byte picks the square the image is scaled into (1 to 64 pixels); the rest is the
// file. What decodes must match the size its header declares, and must scale: halved toward
// the square first, then resized.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "mac_adapter/platform/linux/icons/image_halving.h"
#include "mac_adapter/platform/linux/icons/image_resize.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int side = 1 + data[0] % 64;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const auto declared = adapter::PngCodec::dimensions(bytes);
  const auto image = adapter::PngCodec::decode(bytes);
  if (!image) return 0;
  if (!declared || declared->width != image->width || declared->height != image->height ||
      image->pixels.size() != static_cast<std::size_t>(image->width) * image->height * 4) {
    std::abort();
  }
  const adapter::RgbaImage reduced = adapter::ImageHalving::reduceToward(*image, side, side);
  if (reduced.width < side && reduced.width != image->width) std::abort();
  if (reduced.height < side && reduced.height != image->height) std::abort();
  if (reduced.pixels.size() != static_cast<std::size_t>(reduced.width) * reduced.height * 4) {
    std::abort();
  }
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(side) * side * 4);
  if (!adapter::resizeRGBA(reduced.pixels.data(), reduced.width, reduced.height, scaled.data(),
                           side, side)) {
    std::abort();
  }
  return 0;
}
