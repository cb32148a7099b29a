// Tests of GenericIcon: the size, the transparent surround and a visible square with its glyph.
#include "mac_adapter/platform/linux/icons/generic_icon.h"

#include <gtest/gtest.h>

namespace adapter {
namespace {

// Renders the icon at a few sides and walks its RGBA bytes, four to a pixel, counting the visible,
// opaque, white and bluish ones; those counts then show that a glyph and a coloured square were
// drawn. A second test asks for sides below 1.
TEST(GenericIconTest, RendersASquareIconOnATransparentSurroundAtEverySize) {
  for (int side : {1, 16, 64, 1024}) {
    SCOPED_TRACE(side);
    RgbaImage icon = GenericIcon::render(side);
    ASSERT_EQ(icon.width, side);
    ASSERT_EQ(icon.height, side);
    ASSERT_EQ(icon.pixels.size(), static_cast<std::size_t>(side) * side * 4);

    int visible = 0;
    int opaque = 0;
    int white = 0;
    int tinted = 0;
    for (std::size_t i = 0; i < icon.pixels.size(); i += 4) {
      const std::uint8_t* p = &icon.pixels[i];
      if (p[3] == 0) {
        // Transparent pixels carry no colour.
        ASSERT_EQ(p[0] | p[1] | p[2], 0) << "pixel " << i / 4;
        continue;
      }
      ++visible;
      if (p[3] != 255) continue;
      ++opaque;
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
      // Blue has to exceed red by more than 40, so white and grey pixels do not count.
      if (p[2] > p[0] + 40) ++tinted;
    }
    EXPECT_GT(visible, 0);
    // At side 1 the corner pixel is the whole icon, so the checks below need a larger one.
    if (side < 16) continue;
    EXPECT_EQ(icon.pixels[3], 0) << "the corner is outside the rounded square";
    EXPECT_GT(white, 0) << "the glyph";
    EXPECT_GT(tinted, opaque / 2) << "the square";
  }
}

TEST(GenericIconTest, ClampsTheSide) {
  EXPECT_EQ(GenericIcon::render(0).width, 1);
  EXPECT_EQ(GenericIcon::render(-5).width, 1);
}

}  // namespace
}  // namespace adapter
