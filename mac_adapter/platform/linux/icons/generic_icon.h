// GenericIcon: the application icon drawn by the program itself when a bundle has no readable one.
#pragma once

#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter::GenericIcon {

/// The generic application icon rendered at `pixels` x `pixels` (clamped to 1 ...
/// PngCodec::maxSide): a rounded square with a soft shadow, a vertical gradient and a white
/// glyph, anti-aliased at every size. Transparent around the square.
RgbaImage render(int pixels);

}  // namespace adapter::GenericIcon
