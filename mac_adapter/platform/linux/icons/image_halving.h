// ImageHalving: shrinking large images in cheap 2 x 2 box steps before the final resize.
#pragma once

#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter::ImageHalving {

/// `image` with its width halved while it is at least twice `width`, and its height halved
/// while it is at least twice `height`; the image itself when neither is. Each step averages
/// blocks of 2 x 2 pixels (an odd last column or row joins the block before it) in linear
/// light, weighting colour by alpha so that colour under transparent pixels does not bleed.
/// The steps together cost about 4/3 of the source's pixels, whatever the ratio, and leave a
/// final resize a ratio below 2, whose cost does not grow with the ratio either.
RgbaImage reduceToward(RgbaImage image, int width, int height);

/// One step: `image` with its width halved when `halveWidth` and its height halved when
/// `halveHeight` (rounding down; a side of 1 stays 1), averaged as reduceToward() does.
RgbaImage halve(const RgbaImage& image, bool halveWidth, bool halveHeight);

}  // namespace adapter::ImageHalving
