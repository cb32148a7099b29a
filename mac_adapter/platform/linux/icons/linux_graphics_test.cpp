// Tests of LinuxGraphics: sizes and encoding, scaling, compositing, the context stack, fallbacks.
#include "mac_adapter/platform/linux/icons/linux_graphics.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "mac_adapter/icon_rendering.h"
#include "mac_adapter/platform/linux/drawing/drawing_process.h"
#include "mac_adapter/platform/linux/icons/generic_icon.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;
using testing::pixelAt;
using testing::Rgba;
const auto filledImage = testing::solidImage;

// Each test gets a fresh LinuxGraphics, and so an empty icon cache and no current context, plus
// its own directory for icon files. Within one test all drawing shares that cache, so a second
// render of an unchanged file may be answered from it.
class IconDrawingTest : public ::testing::Test {
 protected:
  IconDrawingTest() = default;
  IconDrawingTest(LinuxGraphics::Diagnostics diagnostics, IconCache::Limits cacheLimits,
                  IconBudget budget)
      : graphics_(std::move(diagnostics), cacheLimits, budget) {}

  std::string writeFile(const std::string& name, std::string_view bytes) {
    const std::string path = (directory_ / name).string();
    testing::writeFile(path, bytes);
    return path;
  }

  std::string writePng(const std::string& name, const RgbaImage& image) {
    return writeFile(name, testing::textOf(testing::pngOf(image)));
  }

  /// The PNG bytes of `iconFile` drawn the way the host draws an icon at `size`.
  std::optional<std::string> renderPng(const std::optional<std::string>& iconFile, int size) {
    // A failure thrown as AdapterFailure becomes an empty optional, so a test can assert on it
    // instead of ending in an exception.
    try {
      return renderIconPNG(
          graphics_, [&] { return graphics_.iconFromFile(iconFile); }, size);
    } catch (const AdapterFailure&) {
      return std::nullopt;
    }
  }

  // EXPECT is used rather than ASSERT because gtest's fatal assertions can only return from void
  // functions. On failure the caller gets an empty image, which then fails its own comparison too.
  RgbaImage render(const std::optional<std::string>& iconFile, int size) {
    auto png = renderPng(iconFile, size);
    EXPECT_TRUE(png);
    if (!png) return {};
    auto image = PngCodec::decode(bytesOf(*png));
    EXPECT_TRUE(image);
    return image ? *image : RgbaImage{};
  }

  // Reads a bitmap's present pixels by way of its PNG. Both optionals are dereferenced unchecked,
  // so it is for bitmaps that are known to encode. Encoding a bitmap not yet drawn into allocates
  // its pixels.
  static RgbaImage decoded(IconBitmap& bitmap) {
    return *PngCodec::decode(bytesOf(*bitmap.pngRepresentation()));
  }

  LinuxGraphics graphics_;
  // Must stay declared before directory_, whose initialiser reads its path; members are
  // initialised in declaration order.
  testing::TemporaryDirectory temporary_;
  fs::path directory_ = temporary_.path();
};

TEST_F(IconDrawingTest, EverySizeGivesASquareEightBitRgbaPng) {
  // At 40 pixels a side the source matches none of the sizes below: 1 shrinks it, 64 and 1024
  // enlarge it.
  const std::string icon = writePng("icon.png", filledImage(40, {10, 20, 30, 255}));
  for (int size : {1, 64, 1024}) {
    for (const std::optional<std::string>& file :
         {std::optional<std::string>(), std::optional(icon)}) {
      SCOPED_TRACE(::testing::Message() << size << (file ? " from a file" : " generic"));
      auto png = renderPng(file, size);
      ASSERT_TRUE(png);
      // Guards the direct indexing of bytes 24 and 25 below. In a PNG the 8-byte signature, the
      // IHDR chunk's length and type (4 bytes each) and the width and height (4 each) come first,
      // 24 bytes in all, so the bit depth is at 24 and the colour type at 25.
      ASSERT_GT(png->size(), 26u);
      EXPECT_EQ(PngCodec::dimensions(bytesOf(*png)), (PixelSize{size, size}));
      EXPECT_EQ(static_cast<std::uint8_t>((*png)[24]), 8) << "bits per sample";
      EXPECT_EQ(static_cast<std::uint8_t>((*png)[25]), 6) << "colour type RGBA";
      auto image = PngCodec::decode(bytesOf(*png));
      ASSERT_TRUE(image);
      EXPECT_EQ(image->width, size);
      EXPECT_EQ(image->height, size);
    }
  }
}

TEST_F(IconDrawingTest, BitmapsStartTransparentWithinTheSizeLimits) {
  EXPECT_FALSE(graphics_.createBitmap(0));
  EXPECT_FALSE(graphics_.createBitmap(-1));
  EXPECT_FALSE(graphics_.createBitmap(LinuxGraphics::maxBitmapPixels + 1));
  auto bitmap = graphics_.createBitmap(3);
  ASSERT_TRUE(bitmap);
  // Nothing has been drawn, so the encoding itself allocates the canvas: 3 * 3 * 4 = 36 bytes, all
  // zero, which is transparent black.
  EXPECT_EQ(decoded(*bitmap), filledImage(3, {0, 0, 0, 0}));
}

TEST_F(IconDrawingTest, TheIconIsScaledToFillTheSquare) {
  const std::string icon = writePng("small.png", filledImage(32, {0, 0, 255, 255}));
  // Covers a shrink and two enlargements of the 32-pixel source. The comparison is exact, since
  // resampling a single opaque colour must give back that colour with no rounding drift and no
  // faded border.
  for (int size : {7, 64, 300}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(render(icon, size), filledImage(size, {0, 0, 255, 255}));
  }
}

TEST_F(IconDrawingTest, LargeShrinksKeepTheColourWhateverTheRatio) {
  const std::string icon =
      writeFile("large.png", testing::textOf(testing::compactSolidPng(2048, {200, 100, 50, 255})));
  // As fitted describes its halving, 2048 goes all the way down to 1 with no filter step left; for
  // 5 it stops at 8, because 8 is less than twice 5; for 1000 it halves once to 1024. The last two
  // then need the filter, so both stages have to keep the colour.
  for (int size : {1, 5, 1000}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(render(icon, size), filledImage(size, {200, 100, 50, 255}));
  }
}

TEST_F(IconDrawingTest, AnIconOfTheBitmapsSizeIsCopiedExactly) {
  RgbaImage source{64, 64, {}};
  // A fixed seed gives the same noise on every run. The braces of the insert below also evaluate
  // their random() calls from left to right, so the channel order is fixed as well.
  std::mt19937 random(7);
  for (int i = 0; i < 64 * 64; ++i) {
    const std::uint8_t alpha = i % 5 == 0 ? 0 : static_cast<std::uint8_t>(random());
    // Tests the alpha rather than i % 5, because the random byte can be zero too. Fully
    // transparent pixels have to be written without colour: fitted clears them even when no
    // scaling is needed, and the exact comparison would otherwise fail.
    if (alpha == 0) {
      source.pixels.insert(source.pixels.end(), {0, 0, 0, 0});
    } else {
      source.pixels.insert(source.pixels.end(), {static_cast<std::uint8_t>(random()),
                                                 static_cast<std::uint8_t>(random()),
                                                 static_cast<std::uint8_t>(random()), alpha});
    }
  }
  EXPECT_EQ(render(writePng("noise.png", source), 64), source);
}

TEST_F(IconDrawingTest, TransparentColourDoesNotBleedIntoEdges) {
  // An opaque red centre in pixels that are fully transparent but pure green.
  RgbaImage source = filledImage(64, {0, 255, 0, 0});
  // The red square spans rows and columns 16 to 47, leaving a transparent green margin 16 pixels
  // wide on each side.
  for (int y = 16; y < 48; ++y) {
    for (int x = 16; x < 48; ++x) {
      std::copy_n(Rgba{255, 0, 0, 255}.begin(), 4, &source.pixels[(y * 64 + x) * 4]);
    }
  }
  const std::string icon = writePng("centre.png", source);
  // By fitted's rule 16 is reached by halving alone (64, 32, 16), 50 by the shrinking filter
  // alone, and 100 and 256 by enlarging, so each way of scaling has to weight colour by alpha.
  for (int size : {16, 50, 100, 256}) {
    SCOPED_TRACE(size);
    RgbaImage image = render(icon, size);
    ASSERT_EQ(image.width, size);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      // Allows two steps of rounding. Averaging colour without regard to alpha would put far more
      // green along the edge of the square.
      ASSERT_LE(image.pixels[i + 1], 2) << "green at pixel " << i / 4;
    }
    EXPECT_EQ(pixelAt(image, size / 2, size / 2), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(image, 0, 0), (Rgba{0, 0, 0, 0}));
  }
}

TEST_F(IconDrawingTest, SourceOverBlendsWithWhatIsAlreadyThere) {
  struct Case {
    const char* name;
    Rgba below;
    Rgba above;
    Rgba expected;
  };
  // For half over half, sourceOver has below = 128 * 127 = 16256 and total = 128 * 255 + 16256 =
  // 48896. Red is 255 * 16256 / 48896, about 85, blue 255 * 32640 / 48896, about 170, and alpha
  // 48896 / 255, about 192. Over an opaque pixel total is 255 * 255, so alpha stays 255.
  const Case cases[] = {
      {"opaque over anything replaces it", {255, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}},
      {"half over opaque", {255, 0, 0, 255}, {0, 0, 255, 128}, {127, 0, 128, 255}},
      {"half over half", {255, 0, 0, 128}, {0, 0, 255, 128}, {85, 0, 170, 192}},
      {"transparent over anything leaves it", {1, 2, 3, 40}, {0, 255, 0, 0}, {1, 2, 3, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string below = writePng("below.png", filledImage(8, c.below));
    const std::string above = writePng("above.png", filledImage(8, c.above));
    auto bitmap = graphics_.createBitmap(8);
    auto context = graphics_.createGraphicsContext(*bitmap);
    graphics_.setCurrentContext(*context);
    // This draw fills an untouched bitmap, so composite only keeps the icon as the canvas's
    // `whole`. The second draw makes allocate() copy those pixels out and then blends over them,
    // so the order of the two matters.
    graphics_.iconFromFile(below)->drawInRect(0, 0, 8, 8);
    graphics_.iconFromFile(above)->drawInRect(0, 0, 8, 8);
    RgbaImage image = decoded(*bitmap);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(pixelAt(image, 3, 3)[i], c.expected[i], 1) << "channel " << i;
    }
  }
}

TEST_F(IconDrawingTest, UnreadableIconFilesDrawTheGenericIcon) {
  const RgbaImage image = filledImage(16, {1, 2, 3, 255});
  const std::string png = *PngCodec::encode(image.pixels.data(), 16, 16);
  fs::create_directory(directory_ / "folder.icns");
  struct Case {
    const char* name;
    std::optional<std::string> file;
  };
  // The truncated icns declares 0x1000 bytes in its header and 0x800 in its entry but holds only
  // 16 + 40. Its length of 16 is passed explicitly because the literal contains NUL bytes. Cutting
  // 30 bytes off the PNG removes more than its 12-byte IEND chunk, so the chunk before it is
  // damaged too.
  const Case cases[] = {
      {"no icon file", std::nullopt},
      {"missing file", (directory_ / "missing.icns").string()},
      {"empty file", writeFile("empty.icns", "")},
      {"directory", (directory_ / "folder.icns").string()},
      {"neither icns nor png", writeFile("text.icns", "just some text, long enough")},
      {"truncated icns",
       writeFile("truncated.icns",
                 std::string("icns\0\0\x10\0ic07\0\0\x08\0", 16) + png.substr(0, 40))},
      {"truncated png", writeFile("truncated.png", png.substr(0, png.size() - 30))},
  };
  for (int size : {16, 128}) {
    const RgbaImage generic = GenericIcon::render(size);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " at " << size);
      RgbaImage drawn = render(c.file, size);
      EXPECT_EQ(drawn, generic);
      // Equality alone would also hold if the generic icon were rendered blank, so some byte has
      // to be non-zero.
      EXPECT_TRUE(std::any_of(drawn.pixels.begin(), drawn.pixels.end(),
                              [](std::uint8_t b) { return b != 0; }));
    }
  }
}

/// Icons drawn with a small budget and a cache that keeps files at once, with the
/// diagnostics recorded.
class BoundedIconDrawingTest : public IconDrawingTest {
 protected:
  static constexpr std::uint64_t plenty = std::uint64_t{1} << 40;

  // The callback reaches the base before mutex_ and diagnostics_ are constructed, which holds only
  // because it is called while an icon is drawn, not during construction. The first budget figure
  // is 3 * 64 * 64 = 12288; the second is set so high that the first is the one the test files run
  // into.
  BoundedIconDrawingTest()
      : IconDrawingTest(
            [this](std::string_view line) {
              std::lock_guard guard(mutex_);
              diagnostics_.emplace_back(line);
            },
            IconCache::Limits{.settle = std::chrono::nanoseconds(0)},
            IconBudget(3 * 64 * 64, plenty)) {}

  // Returns a copy taken under the lock, so the caller can look through it while further lines are
  // being added.
  std::vector<std::string> diagnostics() {
    std::lock_guard guard(mutex_);
    return diagnostics_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> diagnostics_;
};

TEST_F(BoundedIconDrawingTest,
       IconsPastTheBudgetDrawTheGenericIconWithOneLineThenComeFromTheCache) {
  const testing::Bytes broken =
      testing::brokenInLastRow(testing::pngOf(filledImage(64, {9, 9, 9, 255})));
  // The damage sits in the last row, so each entry is decoded nearly to its end before it fails.
  // Forty such attempts at 64 x 64 go far past the budget.
  const std::vector<testing::IcnsFileEntry> brokenEntries(40, {"ic12", broken});
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"40 entries that all fail at their end",
       writeFile("broken.icns", testing::textOf(testing::icnsFile(brokenEntries)))},
      {"a PNG file larger than the budget",
       writePng("large.png", filledImage(128, {1, 1, 1, 255}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = diagnostics().size();
    for (int size : {1, 64}) {
      EXPECT_EQ(render(c.path, size), GenericIcon::render(size));
      // The drawn size is part of the cache key, so size 1 and size 64 each miss once and each
      // report once, giving one line and then two.
      ASSERT_EQ(diagnostics().size(), before + (size == 1 ? 1u : 2u));
      EXPECT_EQ(diagnostics().back(), "the icon file " + c.path +
                                          " needs more decoding than one icon may take; drawing "
                                          "the generic icon");
    }
    // Asked again, the same icons come from the cache: no decoding, so no new line.
    for (int size : {1, 64}) EXPECT_EQ(render(c.path, size), GenericIcon::render(size));
    EXPECT_EQ(diagnostics().size(), before + 2);

    // A changed file is read again.
    writePng(fs::path(c.path).filename().string(), filledImage(4, {0, 255, 0, 255}));
    // The new contents give the file a new stamp, so the generic icon kept under the old one no
    // longer matches. For the first case this also puts PNG bytes in a file named .icns, which
    // must be recognised by content.
    EXPECT_EQ(render(c.path, 64), filledImage(64, {0, 255, 0, 255}));
  }
}

TEST_F(BoundedIconDrawingTest, AnSvgDrawnWhileAnotherIsHeldToItsDeadlineIsDrawnAndKept) {
  const std::string good =
      writeFile("good.svg",
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                "<rect width=\"8\" height=\"8\" fill=\"#00ff00\"/></svg>");
  // Sixty octaves of noise at 1024 pixels take far longer than a drawing may.
  const std::string heavy =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
      "<filter id=\"f\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"60\"/></filter>"
      "<rect width=\"100\" height=\"100\" filter=\"url(#f)\"/></svg>";
  // The slow drawing must end without an image. It runs on its own thread so that the good icon
  // can be requested meanwhile.
  std::thread held([&heavy] { EXPECT_FALSE(DrawingProcess::drawSvg(bytesOf(heavy), 1024).image); });
  EXPECT_EQ(render(good, 16), filledImage(16, {0, 255, 0, 255}));
  held.join();
  // Had the first request stored a generic icon under this file's stamp, this one would return it.
  EXPECT_EQ(render(good, 16), filledImage(16, {0, 255, 0, 255}));
}

TEST_F(IconDrawingTest, ThreadsDrawIntoTheirOwnCurrentContextsAtOnce) {
  const std::string red = writePng("red.png", filledImage(4, {255, 0, 0, 255}));
  const std::string blue = writePng("blue.png", filledImage(4, {0, 0, 255, 255}));
  // The two threads use different sides and colours, and each appends to its own vector, which is
  // read only after the join. A draw landing in the other thread's bitmap would leave one blank or
  // wrongly coloured.
  auto drawMany = [this](const std::string& icon, int side, std::vector<RgbaImage>& drawn) {
    for (int i = 0; i < 50; ++i) {
      auto bitmap = graphics_.createBitmap(side);
      auto context = graphics_.createGraphicsContext(*bitmap);
      // Saves the state of having no context, so the restore below returns the thread to it and
      // its entry in ThreadContexts is dropped each round.
      graphics_.saveGraphicsState();
      graphics_.setCurrentContext(*context);
      graphics_.iconFromFile(icon)->drawInRect(0, 0, side, side);
      graphics_.restoreGraphicsState();
      drawn.push_back(decoded(*bitmap));
    }
  };
  std::vector<RgbaImage> reds, blues;
  std::thread other([&] { drawMany(blue, 6, blues); });
  drawMany(red, 5, reds);
  other.join();
  for (const auto& image : reds) EXPECT_EQ(image, filledImage(5, {255, 0, 0, 255}));
  for (const auto& image : blues) EXPECT_EQ(image, filledImage(6, {0, 0, 255, 255}));
}

TEST_F(IconDrawingTest, DrawingGoesToTheCurrentContextOnly) {
  const std::string icon = writePng("green.png", filledImage(4, {0, 255, 0, 255}));
  const RgbaImage blank = filledImage(4, {0, 0, 0, 0});
  const RgbaImage green = filledImage(4, {0, 255, 0, 255});
  auto first = graphics_.createBitmap(4);
  auto second = graphics_.createBitmap(4);
  auto firstContext = graphics_.createGraphicsContext(*first);
  auto secondContext = graphics_.createGraphicsContext(*second);
  // The image is not tied to a context: it looks up the calling thread's current one at each
  // drawInRect, so this one object can draw into both bitmaps.
  auto image = graphics_.iconFromFile(icon);

  // No current context yet: nothing is drawn, and restoring without a save changes nothing.
  graphics_.restoreGraphicsState();
  image->drawInRect(0, 0, 4, 4);
  EXPECT_EQ(decoded(*first), blank);
  EXPECT_EQ(decoded(*second), blank);

  graphics_.setCurrentContext(*firstContext);
  graphics_.saveGraphicsState();
  graphics_.setCurrentContext(*secondContext);
  // Brings back the first context, saved before the second was set, so the next draw must reach
  // only the first bitmap.
  graphics_.restoreGraphicsState();
  image->drawInRect(0, 0, 4, 4);
  EXPECT_EQ(decoded(*first), green);
  EXPECT_EQ(decoded(*second), blank);

  graphics_.saveGraphicsState();
  graphics_.setCurrentContext(*secondContext);
  image->drawInRect(0, 0, 4, 4);
  EXPECT_EQ(decoded(*second), green);
}

TEST_F(IconDrawingTest, RectanglesCountFromTheBottomLeftAndAreClipped) {
  const std::string icon = writePng("red.png", filledImage(2, {255, 0, 0, 255}));
  auto bitmap = graphics_.createBitmap(4);
  auto context = graphics_.createGraphicsContext(*bitmap);
  graphics_.setCurrentContext(*context);
  // The lower right quarter, then a rectangle hanging off the upper left corner.
  graphics_.iconFromFile(icon)->drawInRect(2, 0, 2, 2);
  // The rectangle covers columns -1 to 0 and, since top = 4 - (3 + 2) = -1, rows -1 to 0. Clipping
  // leaves only pixel (0, 0), taken from the icon's own pixel (1, 1).
  graphics_.iconFromFile(icon)->drawInRect(-1, 3, 2, 2);
  RgbaImage image = decoded(*bitmap);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Rows in the decoded image count from the top, so the rectangle drawn at y = 0 with height
      // 2 appears in rows 2 and 3.
      const bool red = (x >= 2 && y >= 2) || (x == 0 && y == 0);
      EXPECT_EQ(pixelAt(image, x, y)[3], red ? 255 : 0) << x << "," << y;
    }
  }
  // Empty, inverted and absurd rectangles draw nothing and do not fail.
  auto before = bitmap->pngRepresentation();
  // pixelRect turns each away by a different route: zero width, a height of -1 after rounding, an
  // edge beyond its limit, and an edge that is not finite.
  for (auto [w, h] : {std::pair{0.0, 4.0}, {4.0, -1.0}, {1e300, 4.0}, {std::nan(""), 4.0}}) {
    graphics_.iconFromFile(icon)->drawInRect(0, 0, w, h);
  }
  EXPECT_EQ(bitmap->pngRepresentation(), before);
}

}  // namespace
}  // namespace adapter
