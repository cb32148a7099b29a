// Fuzz target: SVG drawing on any bytes, through librsvg opened at run time.
//
// The first byte picks the size drawn (1 to 64 pixels, kept small so that each input is
// quick); the rest is the document. Every image given must be whole and exactly that size,
// and transparent pixels must carry no colour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mac_adapter/platform/linux/drawing/svg_rasterizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace adapter;
  if (size < 1) return 0;
  const int pixels = 1 + data[0] % 64;
  const auto image = SvgRasterizer::draw(std::span(data + 1, size - 1), pixels);
  if (!image) return 0;
  if (image->width != pixels || image->height != pixels ||
      image->pixels.size() != static_cast<std::size_t>(pixels) * pixels * 4) {
    std::abort();
  }
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    if (image->pixels[i + 3] == 0 &&
        (image->pixels[i] | image->pixels[i + 1] | image->pixels[i + 2]) != 0) {
      std::abort();
    }
  }
  return 0;
}
