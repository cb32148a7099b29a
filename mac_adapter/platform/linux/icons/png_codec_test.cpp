// Tests of PngCodec: round trips, header reading, format conversion and refusal of bad input.
#include "mac_adapter/platform/linux/icons/png_codec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>

namespace adapter {
namespace {

// Checks PngCodec by encoding seeded random pixels and decoding them again, and by damaging good
// files that must then be refused. The encoder returns a string, which bytesOf() views in place
// and vectorOf() copies for editing. The same seed gives the same pixels, so a failure can be
// repeated. Grayscale input is written with libpng directly, because the encoder writes only RGBA.
RgbaImage randomImage(int width, int height, unsigned seed) {
  RgbaImage image{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  std::mt19937 random(seed);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return image;
}

// The span borrows the string's memory, so the string must outlive it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> vectorOf(const std::string& text) {
  auto bytes = bytesOf(text);
  return {bytes.begin(), bytes.end()};
}

TEST(PngCodecTest, EncodeThenDecodeGivesTheSamePixels) {
  // The sizes 3x2 and 2x5 would reveal swapped sides, which square images cannot.
  for (auto [width, height] : {std::pair{1, 1}, {3, 2}, {2, 5}, {64, 64}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    RgbaImage original = randomImage(width, height, static_cast<unsigned>(width * 100 + height));
    auto png = PngCodec::encode(original.pixels.data(), width, height);
    ASSERT_TRUE(png);
    EXPECT_EQ(PngCodec::dimensions(bytesOf(*png)), (PixelSize{width, height}));
    // 8 bits per sample, colour type 6 (RGBA), right after the IHDR sizes.
    EXPECT_EQ(static_cast<std::uint8_t>((*png)[24]), 8);
    EXPECT_EQ(static_cast<std::uint8_t>((*png)[25]), 6);
    EXPECT_EQ(PngCodec::decode(bytesOf(*png)), original);
  }
}

TEST(PngCodecTest, EncodeRefusesEmptyImages) {
  // One real pixel, so the first two calls can fail only for their sides and the third only for
  // its null pointer.
  std::uint8_t pixel[4] = {};
  EXPECT_FALSE(PngCodec::encode(pixel, 0, 1));
  EXPECT_FALSE(PngCodec::encode(pixel, 1, -1));
  EXPECT_FALSE(PngCodec::encode(nullptr, 1, 1));
}

TEST(PngCodecTest, DecodeConvertsOtherFormatsToRgba) {
  const std::uint8_t gray[4] = {0, 85, 170, 255};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> png(1024);
  // Holds the buffer's capacity going in and the length written coming out; the resize below then
  // cuts off the unused tail.
  png_alloc_size_t size = png.size();
  ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, gray, 0, nullptr));
  png.resize(size);

  auto decoded = PngCodec::decode(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 85, 85, 85, 255, 170, 170,
                                                        170, 255, 255, 255, 255, 255}));
}

TEST(PngCodecTest, DimensionsNeedASignatureAndASaneHeader) {
  RgbaImage image = randomImage(7, 9, 1);
  std::vector<std::uint8_t> good = vectorOf(*PngCodec::encode(image.pixels.data(), 7, 9));
  auto withByte = [&good](std::size_t index, std::uint8_t value) {
    auto copy = good;
    copy[index] = value;
    return copy;
  };
  auto withWidth = [&good](std::uint32_t width) {
    auto copy = good;
    // Writes the width big-endian at offsets 16 to 19: 4097 becomes 0, 0, 16, 1.
    for (int i = 0; i < 4; ++i) copy[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    return copy;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"header cut short", {good.begin(), good.begin() + 23}},
      {"bad signature", withByte(1, 'X')},
      {"first chunk not IHDR", withByte(12, 'X')},
      {"zero width", withWidth(0)},
      {"too wide", withWidth(PngCodec::maxSide + 1)},
      {"width with the top bit set", withWidth(0x80000001u)},
  };
  // The unedited file has to pass, so that each refusal below is due to its own edit.
  EXPECT_EQ(PngCodec::dimensions(good), (PixelSize{7, 9}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(PngCodec::dimensions(c.bytes));
    EXPECT_FALSE(PngCodec::decode(c.bytes));
  }
}

TEST(PngCodecTest, DecodeRefusesCorruptAndOversizedFiles) {
  RgbaImage image = randomImage(32, 32, 2);
  std::vector<std::uint8_t> good = vectorOf(*PngCodec::encode(image.pixels.data(), 32, 32));
  ASSERT_TRUE(PngCodec::decode(good));

  // Half the file still has a whole header, so dimensions() accepts it and the refusal has to come
  // from reading the image data.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  EXPECT_FALSE(PngCodec::decode(truncated));

  std::vector<std::uint8_t> flipped = good;
  flipped[good.size() / 2] ^= 0x5a;  // inside the image data: its checksum no longer matches
  EXPECT_FALSE(PngCodec::decode(flipped));

  // A valid file, but wider than the decoder accepts.
  RgbaImage wide = randomImage(PngCodec::maxSide + 1, 1, 3);
  // encode() has no upper limit on sides, so it can produce the 4097-pixel row that decode() must
  // refuse.
  auto widePng = PngCodec::encode(wide.pixels.data(), wide.width, 1);
  ASSERT_TRUE(widePng);
  EXPECT_FALSE(PngCodec::decode(bytesOf(*widePng)));
}

}  // namespace
}  // namespace adapter
