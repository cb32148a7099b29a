// Tests of SvgRasterizer: exact sizes, colours and alpha, fitting, refusals and documents that
// may declare entities.
#include "mac_adapter/platform/linux/drawing/svg_rasterizer.h"

#include <gtest/gtest.h>

#include "mac_adapter/platform/linux/icons/icon_file_reader.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

// The result is a view that copies nothing, so `text` must outlive every use of it; a temporary
// string passed straight into a call lives long enough. The length comes from `text` and not from
// a terminator, so NUL bytes inside a document are kept.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The result ends in exactly "</svg>", six characters, which the refusal test counts back over to
// insert its padding inside the root element.
std::string svg(std::string_view size, std::string_view body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + std::string(size) + ">" +
         std::string(body) + "</svg>";
}

// The rectangle covers the whole document, so at any square size each pixel is opaque red and no
// edge is blended with the transparent background.
const std::string redSquare =
    svg("width=\"10\" height=\"10\"", "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/>");

/// The RGBA of the pixel at (x, y).
std::array<int, 4> at(const RgbaImage& image, int x, int y) {
  // Rows follow each other without padding, four bytes to a pixel: (50, 10) in an image 64 wide
  // starts at byte (10 * 64 + 50) * 4 = 2760. The point must lie inside the image, as nothing here
  // checks it.
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(SvgRasterizerTest, DrawsAtExactlyTheRequestedSize) {
  for (int pixels : {16, 64, 1024}) {
    SCOPED_TRACE(pixels);
    auto image = SvgRasterizer::draw(bytes(redSquare), pixels);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, pixels);
    ASSERT_EQ(image->height, pixels);
    ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(pixels) * pixels * 4);
    // The ASSERT forms end the test at the first wrong pixel; at 1024 a wrong colour would
    // otherwise be reported for over a million pixels.
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
      ASSERT_EQ(image->pixels[i], 255) << "pixel " << i / 4;
      ASSERT_EQ(image->pixels[i + 1], 0) << "pixel " << i / 4;
      ASSERT_EQ(image->pixels[i + 2], 0) << "pixel " << i / 4;
      ASSERT_EQ(image->pixels[i + 3], 255) << "pixel " << i / 4;
    }
  }
}

TEST(SvgRasterizerTest, GivesStraightAlphaInRgbaOrder) {
  // Four quadrants: opaque red, green and blue, and half-transparent blue.
  const std::string quadrants =
      svg("viewBox=\"0 0 2 2\"",
          "<rect width=\"1\" height=\"1\" fill=\"#ff0000\"/>"
          "<rect x=\"1\" width=\"1\" height=\"1\" fill=\"#00ff00\"/>"
          "<rect y=\"1\" width=\"1\" height=\"1\" fill=\"#0000ff\"/>"
          "<rect x=\"1\" y=\"1\" width=\"1\" height=\"1\" fill=\"#0000ff\" fill-opacity=\"0.5\"/>");
  // At 64 pixels each quadrant is 32 wide and high, so the samples at 10 and 50 lie well away from
  // the seams at 32.
  auto image = SvgRasterizer::draw(bytes(quadrants), 64);
  ASSERT_TRUE(image);
  EXPECT_EQ(at(*image, 10, 10), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(*image, 50, 10), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(at(*image, 10, 50), (std::array<int, 4>{0, 0, 255, 255}));
  // With alpha 128, cairo holds blue as 128 too, and the conversion gives (128 * 255 + 64) / 128 =
  // 255. The tolerance on alpha allows for an opacity of 0.5 rounding to 127 or 128.
  const auto translucent = at(*image, 50, 50);
  EXPECT_EQ(translucent[0], 0);
  EXPECT_EQ(translucent[1], 0);
  EXPECT_EQ(translucent[2], 255) << "colour is not left premultiplied";
  EXPECT_NEAR(translucent[3], 128, 1);
}

TEST(SvgRasterizerTest, FitsAWideDocumentCentredWithItsAspectKept) {
  const std::string wide =
      svg("width=\"20\" height=\"10\"", "<rect width=\"20\" height=\"10\" fill=\"#ff0000\"/>");
  // The scale is the smaller of 64 / 20 and 64 / 10, which is 3.2. The rows checked include both
  // sides of each border, 15 with 16 and 47 with 48, so a shift by one row fails.
  auto image = SvgRasterizer::draw(bytes(wide), 64);
  ASSERT_TRUE(image);
  // 64 wide and 32 high, with 16 transparent rows above and below.
  for (int y : {0, 15, 48, 63}) {
    EXPECT_EQ(at(*image, 32, y), (std::array<int, 4>{0, 0, 0, 0})) << "row " << y;
  }
  for (int y : {16, 32, 47}) {
    EXPECT_EQ(at(*image, 0, y), (std::array<int, 4>{255, 0, 0, 255})) << "row " << y;
    EXPECT_EQ(at(*image, 63, y), (std::array<int, 4>{255, 0, 0, 255})) << "row " << y;
  }
}

TEST(SvgRasterizerTest, RefusesWhatItCannotOrShouldNotDraw) {
  // The two sizes out of range are refused before librsvg is needed; the malformed documents after
  // them get as far as the library.
  EXPECT_FALSE(SvgRasterizer::draw(bytes(redSquare), 0));
  EXPECT_FALSE(SvgRasterizer::draw(bytes(redSquare), PngCodec::maxSide + 1));
  EXPECT_FALSE(SvgRasterizer::draw(bytes(""), 16));
  EXPECT_FALSE(SvgRasterizer::draw(bytes("not an svg at all"), 16));
  EXPECT_FALSE(SvgRasterizer::draw(bytes("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect"), 16));
  std::string padded = redSquare;
  // The spaces go in before the closing tag, so the document stays well formed and its size alone
  // is the reason for refusal.
  padded.insert(padded.size() - 6, SvgRasterizer::maxSvgBytes, ' ');
  EXPECT_FALSE(SvgRasterizer::draw(bytes(padded), 16));
}

TEST(SvgRasterizerTest, ReadsSvgFilesThroughTheIconFileReader) {
  testing::TemporaryDirectory directory;
  const std::string path = directory.path() + "/icon.SVG";
  testing::writeFile(path, redSquare);
  IconBudget budget;
  auto image = IconFileReader::readFile(path, 48, budget);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 48);
  EXPECT_EQ(at(*image, 24, 24), (std::array<int, 4>{255, 0, 0, 255}));
  testing::writeFile(directory.path() + "/big.svg",
                     std::string(SvgRasterizer::maxSvgBytes + 1, ' '));
  EXPECT_FALSE(IconFileReader::readFile(directory.path() + "/big.svg", 48, budget));
  EXPECT_FALSE(IconFileReader::readFile(directory.path() + "/missing.svg", 48, budget));
}

TEST(SvgRasterizerTest, TellsSvgPathsByExtension) {
  EXPECT_TRUE(SvgRasterizer::isSvgPath("/a/b.svg"));
  EXPECT_TRUE(SvgRasterizer::isSvgPath("b.Svg"));
  EXPECT_FALSE(SvgRasterizer::isSvgPath("b.svgz"));
  // Only the last four characters count, so a folder ending in ".svg" does not make its files SVG.
  EXPECT_FALSE(SvgRasterizer::isSvgPath("/a.svg/b.png"));
  // A path shorter than four characters is answered before the suffix is cut, where `size() - 4`
  // would wrap round.
  EXPECT_FALSE(SvgRasterizer::isSvgPath("svg"));
}

TEST(SvgRasterizerTest, OpensOnlyALibraryWithEveryFunctionItCalls) {
  EXPECT_TRUE(SvgRasterizer::libraryServes("librsvg-2.so.2"));
  EXPECT_FALSE(SvgRasterizer::libraryServes("libno-such-library.so.7"));
  // A library that opens but has none of the functions.
  EXPECT_FALSE(SvgRasterizer::libraryServes("libm.so.6"));
}

TEST(SvgRasterizerTest, TellsDocumentsThatMayDeclareEntities) {
  // The UTF-16 document is really ASCII text, so only the encoding it names gives it away; the
  // EBCDIC one is caught by its first byte, 0x4c, not being an ASCII "<".
  const struct {
    const char* label;
    std::string document;
    bool entities;
  } cases[] = {
      {"plain", redSquare, false},
      {"after a byte-order mark and white space", "\xef\xbb\xbf \n" + redSquare, false},
      {"utf-8 declared", "<?xml version='1.0' encoding='UTF-8'?>" + redSquare, false},
      {"entities",
       "<!DOCTYPE svg [<!ENTITY fill \"#ff0000\">]>" +
           svg("width=\"10\" height=\"10\"", "<rect width=\"10\" height=\"10\" fill=\"&fill;\"/>"),
       true},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + redSquare, true},
      // "<?xml" in EBCDIC: the declaration naming IBM037 cannot be read in ASCII.
      {"EBCDIC", std::string("\x4c\x6f\xa7\x94\x93", 5) + redSquare, true},
      {"a NUL byte", redSquare + std::string(1, '\0'), true},
      {"gzip", std::string("\x1f\x8b", 2) + redSquare, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SvgRasterizer::mayDeclareEntities(bytes(c.document)), c.entities);
  }
  // Drawing them is left to DrawingProcessTest: what librsvg keeps of them stays in the worker.
}

}  // namespace
}  // namespace adapter
