// ImageHalving: 2 x 2 box averaging in linear light with alpha-weighted colour.
#include "mac_adapter/platform/linux/icons/image_halving.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace adapter::ImageHalving {
namespace {

/// sRGB codes to linear light in 16 bits, and back.
struct LinearTables {
  // Sixteen bits keep dark codes apart: code 1 becomes level 20 and code 2 level 40, and both come
  // back unchanged through toSRGB.
  std::array<std::uint16_t, 256> toLinear{};
  // One entry for each 16-bit level, so an average can be looked up directly without computing a
  // power for each pixel.
  std::vector<std::uint8_t> toSRGB = std::vector<std::uint8_t>(65536);

  LinearTables() {
    for (int code = 0; code < 256; ++code) {
      const double value = code / 255.0;
      const double linear =
          value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
      toLinear[code] = static_cast<std::uint16_t>(std::lround(linear * 65535));
    }
    for (int level = 0; level < 65536; ++level) {
      const double linear = level / 65535.0;
      const double value =
          linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
      toSRGB[level] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    }
  }
};

// Built on the first call and shared afterwards; the language makes this initialisation safe
// between threads.
const LinearTables& tables() {
  static const LinearTables built;
  return built;
}

// Indexed by the number of pixels in a block. Entry 0 is only a filler, since a block has at least
// one pixel.
constexpr double inverseCounts[10] = {0,       1.0,     1.0 / 2, 1.0 / 3, 1.0 / 4,
                                      1.0 / 5, 1.0 / 6, 1.0 / 7, 1.0 / 8, 1.0 / 9};

/// The source columns (or rows) [first, end) behind output column `index` of `count`.
struct Span {
  int first;
  int end;
};

// The last span takes in an odd remainder: 5 source columns halved to 2 give [0, 2) and [2, 5). A
// side that is not halved maps one to one.
Span sourceSpan(int index, int count, int sourceCount, bool halved) {
  if (!halved) return {index, index + 1};
  return {2 * index, index == count - 1 ? sourceCount : 2 * index + 2};
}

}  // namespace

RgbaImage halve(const RgbaImage& image, bool halveWidth, bool halveHeight) {
  // Halving a side of 1 would round down to 0 and give an empty image.
  halveWidth = halveWidth && image.width > 1;
  halveHeight = halveHeight && image.height > 1;
  if (!halveWidth && !halveHeight) return image;
  const LinearTables& t = tables();
  RgbaImage result;
  result.width = halveWidth ? image.width / 2 : image.width;
  result.height = halveHeight ? image.height / 2 : image.height;
  result.pixels.resize(static_cast<std::size_t>(result.width) * result.height * 4);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  std::uint8_t* out = result.pixels.data();
  for (int y = 0; y < result.height; ++y) {
    const Span rows = sourceSpan(y, result.height, image.height, halveHeight);
    for (int x = 0; x < result.width; ++x, out += 4) {
      const Span columns = sourceSpan(x, result.width, image.width, halveWidth);
      // At most 3 x 3 pixels of 255 alpha times 65535: well within 32 bits.
      std::uint32_t alpha = 0;
      std::uint32_t colour[3] = {0, 0, 0};
      for (int sy = rows.first; sy < rows.end; ++sy) {
        const std::uint8_t* in =
            &image.pixels[sy * stride + static_cast<std::size_t>(columns.first) * 4];
        for (int sx = columns.first; sx < columns.end; ++sx, in += 4) {
          const std::uint32_t a = in[3];
          alpha += a;
          for (int c = 0; c < 3; ++c) colour[c] += t.toLinear[in[c]] * a;
        }
      }
      const int count = (rows.end - rows.first) * (columns.end - columns.first);
      // Without any coverage there is no colour to average, and the division below would be by
      // zero.
      if (alpha == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      // One division a pixel instead of four: blocks hold 1 to 9 pixels.
      const double perAlpha = 1.0 / alpha;
      for (int c = 0; c < 3; ++c) {
        // The weighted mean is at most 65535, so the rounded index stays inside the table. Opaque
        // black and white give 32767.5, hence level 32768 and code 188.
        out[c] = t.toSRGB[static_cast<std::uint32_t>(colour[c] * perAlpha + 0.5)];
      }
      // Alpha is a plain mean over the block: one opaque pixel among four gives 63.75, stored as
      // 64.
      out[3] = static_cast<std::uint8_t>(alpha * inverseCounts[count] + 0.5);
    }
  }
  return result;
}

RgbaImage reduceToward(RgbaImage image, int width, int height) {
  for (;;) {
    // The test for a positive target also ends the loop: with a target of 0 the comparison would
    // hold for ever, even at a side of 1. For example, 1025 toward 16 goes through 512, 256, 128,
    // 64 and 32 to 16.
    const bool halveWidth = width > 0 && image.width >= 2 * width;
    const bool halveHeight = height > 0 && image.height >= 2 * height;
    if (!halveWidth && !halveHeight) return image;
    image = halve(image, halveWidth, halveHeight);
  }
}

}  // namespace adapter::ImageHalving
