// Tests of ImageHalving: exact solid colours, linear-light averages, odd sides, the sizes reached.
#include "mac_adapter/platform/linux/icons/image_halving.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "mac_adapter/platform/linux/icons/icon_files_testing.h"

namespace adapter {
namespace {

using testing::pixelAt;
using testing::Rgba;

// Checks the halving steps on small images whose results can be worked out by hand. One helper
// builds an image from listed pixels, row by row, and the other fills one with a single colour.
// The tests cover three things: colours that must not drift over many steps, the averages of
// single blocks, and the size at which the reduction stops.
RgbaImage imageOf(int width, int height, std::initializer_list<Rgba> pixels) {
  RgbaImage image{width, height, {}};
  for (const Rgba& p : pixels) image.pixels.insert(image.pixels.end(), p.begin(), p.end());
  return image;
}

// The buffer is sized first and then filled four bytes at a time, so the pixel count always
// matches the dimensions.
RgbaImage solid(int width, int height, Rgba color) {
  RgbaImage image{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    std::copy(color.begin(), color.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return image;
}

// Rounding errors would add up over repeated steps, so a solid colour must come back exactly,
// including a partly transparent one.
TEST(ImageHalvingTest, SolidColoursSurviveEveryStepExactly) {
  for (Rgba color : {Rgba{0, 0, 0, 255}, Rgba{1, 2, 3, 255}, Rgba{200, 100, 50, 255},
                     Rgba{255, 255, 255, 255}, Rgba{10, 200, 30, 77}, Rgba{0, 0, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << int(color[0]) << "," << int(color[1]) << ","
                                      << int(color[2]) << "," << int(color[3]));
    // The odd sizes reach the larger blocks: 5 x 3 becomes 2 x 1 through blocks of 2 x 3 and 3 x 3
    // pixels. 63 x 17 goes through 31 x 8, 15 x 4, 7 x 2 and 3 x 1.
    for (auto [width, height] : {std::pair{64, 64}, {63, 17}, {5, 3}}) {
      EXPECT_EQ(ImageHalving::reduceToward(solid(width, height, color), 1, 1), solid(1, 1, color));
    }
  }
}

TEST(ImageHalvingTest, AveragesLightWeightingColourByCoverage) {
  struct Case {
    const char* name;
    RgbaImage source;
    Rgba expected;
  };
  // In the second case only the red pixel has alpha, so red stays at 255 while alpha falls to a
  // quarter, 63.75, rounded to 64. In the odd column a third of the light is level 21845, which is
  // code 156.
  const Case cases[] = {
      // Half black and half white is half the light, which sRGB codes as 188, not 128.
      {"in linear light",
       imageOf(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}}),
       {188, 188, 188, 255}},
      {"transparent colour does not bleed",
       imageOf(2, 2, {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}}),
       {255, 0, 0, 64}},
      {"all transparent keeps no colour",
       imageOf(2, 2, {{9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}}),
       {0, 0, 0, 0}},
      // An odd last column joins the block before it: three pixels, one of them white.
      {"odd column",
       imageOf(3, 1, {{0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}),
       {156, 156, 156, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are asked for even where the height is 1; that side is then left as it is.
    const RgbaImage halved = ImageHalving::halve(c.source, true, true);
    // The size is asserted first, because reading the pixel below needs an image that has one.
    ASSERT_EQ(halved.width, 1);
    ASSERT_EQ(halved.height, 1);
    EXPECT_EQ(pixelAt(halved, 0, 0), c.expected);
  }
}

TEST(ImageHalvingTest, StopsBelowTwiceTheTargetOnEachSide) {
  struct Case {
    int width, height, targetWidth, targetHeight, expectedWidth, expectedHeight;
  };
  // 1024 toward 250 stops at 256, since 256 is less than 500; another step would go below the
  // target and force enlarging.
  const Case cases[] = {
      {1024, 1024, 1, 1, 1, 1},           {1024, 1024, 64, 64, 64, 64},
      {1024, 1024, 256, 256, 256, 256},   {1024, 1024, 250, 250, 256, 256},
      {1000, 1000, 700, 700, 1000, 1000},  // already below twice: untouched
      {16, 16, 1024, 1024, 16, 16},        // enlarging is the resizer's work
      {1025, 5, 16, 16, 16, 5},            // each side on its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " toward " << c.targetWidth
                                      << "x" << c.targetHeight);
    const RgbaImage reduced = ImageHalving::reduceToward(solid(c.width, c.height, {1, 2, 3, 255}),
                                                         c.targetWidth, c.targetHeight);
    EXPECT_EQ(reduced.width, c.expectedWidth);
    EXPECT_EQ(reduced.height, c.expectedHeight);
    // The buffer must shrink along with the dimensions, with four bytes for each pixel.
    EXPECT_EQ(reduced.pixels.size(), static_cast<std::size_t>(reduced.width) * reduced.height * 4);
  }
}

}  // namespace
}  // namespace adapter
