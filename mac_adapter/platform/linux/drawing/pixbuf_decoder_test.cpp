// Tests of PixbufDecoder: formats told apart, XPM and BMP decoded, declared sizes held to the budget.
#include "mac_adapter/platform/linux/drawing/pixbuf_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mac_adapter/platform/linux/icons/icon_file_reader.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::pixelAt;
using testing::Rgba;

/// Two pixels: opaque red, then transparent.
constexpr std::string_view redAndClear =
    "/* XPM */\nstatic char *icon[] = {\n\"2 1 2 1\",\n\"r c #FF0000\",\n\". c None\",\n"
    "\"r.\"\n};\n";

/// A 24-bit BMP header declaring `width` x `height`, followed by `rows` of black pixels.
Bytes bmp(std::int32_t width, std::int32_t height, int rows) {
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
  const std::uint32_t data = rowBytes * static_cast<std::uint32_t>(rows);
  Bytes bytes = {'B', 'M'};
  const auto little = [&bytes](std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  little(54 + data, 4);
  little(0, 4);
  little(54, 4);
  little(40, 4);
  little(static_cast<std::uint32_t>(width), 4);
  little(static_cast<std::uint32_t>(height), 4);
  little(1, 2);
  little(24, 2);
  little(0, 4);
  little(data, 4);
  little(2835, 4);
  little(2835, 4);
  little(0, 4);
  little(0, 4);
  bytes.resize(bytes.size() + data, 0);
  return bytes;
}

TEST(PixbufDecoderTest, TellsTheFormatsItReadsByTheirFirstBytes) {
  const struct {
    std::string start;
    const char* expected;
  } cases[] = {
      {"/* XPM */\n", "xpm"},
      {"\xff\xd8\xff\xe0", "jpeg"},
      {"GIF89a", "gif"},
      {"BM", "bmp"},
      {std::string("\0\0\1\0", 4), "ico"},
      {std::string("II*\0", 4), "tiff"},
      {"\x89PNG\r\n\x1a\n", nullptr},
      {"<svg xmlns=", nullptr},
      {"icns", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const char* format = PixbufDecoder::formatOf(bytesOf(c.start));
    if (c.expected == nullptr) {
      EXPECT_EQ(format, nullptr);
    } else {
      ASSERT_NE(format, nullptr);
      EXPECT_STREQ(format, c.expected);
    }
  }
}

TEST(PixbufDecoderTest, DecodesXpmAndBmpToStraightRgba) {
  IconBudget budget;
  auto xpm = PixbufDecoder::decode(bytesOf(redAndClear), budget);
  ASSERT_TRUE(xpm) << "gdk-pixbuf could not read an XPM";
  EXPECT_EQ(xpm->width, 2);
  EXPECT_EQ(xpm->height, 1);
  EXPECT_EQ(pixelAt(*xpm, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(*xpm, 1, 0), (Rgba{0, 0, 0, 0}));
  const Bytes black = bmp(3, 2, 2);
  auto image = PixbufDecoder::decode(black, budget);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(pixelAt(*image, 2, 1), (Rgba{0, 0, 0, 255}));
  // Corrupt or cut short: nothing.
  EXPECT_FALSE(PixbufDecoder::decode(bytesOf("/* XPM */\nstatic char *x[] = {\"9 9"), budget));
  EXPECT_FALSE(PixbufDecoder::decode(bytesOf("<svg/>"), budget));
}

TEST(PixbufDecoderTest, RefusesADeclaredSizeOverTheBudgetBeforeDecoding) {
  const struct {
    const char* label;
    Bytes file;
    IconBudget budget;
  } cases[] = {
      // 4000 x 4000 declared in a few bytes: 16 M pixels, twice the default budget.
      {"huge declared", bmp(4000, 4000, 0), IconBudget{}},
      {"side over the limit", bmp(PngCodec::maxSide + 1, 1, 1), IconBudget{}},
      {"small budget", bmp(8, 8, 8), IconBudget(63, 1 << 20)},
      {"small byte budget", bmp(8, 8, 8), IconBudget(1 << 20, 16)},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(PixbufDecoder::decode(c.file, c.budget));
  }
  IconBudget small(63, 1 << 20);
  EXPECT_FALSE(PixbufDecoder::decode(bmp(8, 8, 8), small));
  EXPECT_TRUE(small.exceeded());
  IconBudget enough(64, 1 << 20);
  EXPECT_TRUE(PixbufDecoder::decode(bmp(8, 8, 8), enough));
}

/// The process's peak virtual memory, in KiB, from /proc/self/status.
std::uint64_t peakVirtualKiB() {
  const std::string status = testing::readFile("/proc/self/status");
  const auto at = status.find("VmPeak:");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7));
}

TEST(PixbufDecoderTest, AHeaderThatAsksForGigabytesIsRefusedBeforeGdkPixbufReadsIt) {
  // 58 bytes: a BMP file header whose info header claims 0xf1f0efee bytes, which gdk-pixbuf
  // allocates before any size is checked.
  Bytes file = bmp(1, 1, 1);
  file.resize(58);
  file[14] = 0xee;
  file[15] = 0xef;
  file[16] = 0xf0;
  file[17] = 0xf1;
  const std::uint64_t before = peakVirtualKiB();
  IconBudget budget;
  EXPECT_FALSE(PixbufDecoder::decode(file, budget));
  EXPECT_FALSE(budget.exceeded()) << "a malformed header is no want of budget";
  EXPECT_LT(peakVirtualKiB() - before, std::uint64_t{1} << 20) << "KiB of peak virtual memory";
  // A declared size over the budget is refused as one, before gdk-pixbuf is asked.
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x00, 0x10, 0x00, 0x10, 0, 0, 0, ';'};
  IconBudget small(1 << 20, 1 << 20);
  EXPECT_FALSE(PixbufDecoder::decode(gif, small));
  EXPECT_TRUE(small.exceeded());
}

TEST(PixbufDecoderTest, DamagedFilesOfEachFormatNeverCrashTheDecoder) {
  const Bytes good = bmp(16, 16, 16);
  std::mt19937 random(7);
  for (const std::string& start :
       {std::string("/* XPM */\n"), std::string("\xff\xd8\xff\xe0"), std::string("GIF89a"),
        std::string("BM"), std::string("\0\0\1\0", 4), std::string("II*\0", 4)}) {
    for (int round = 0; round < 12; ++round) {
      // Random BMP headers make gdk-pixbuf reserve (untouched) buffers of their declared
      // rows, which sanitizers fill at a cost of seconds: BMPs are only cut short.
      if (start == "BM" && round % 2 == 0) continue;
      Bytes file(start.begin(), start.end());
      // Random bytes, or the good BMP's body, cut at a random length.
      const std::size_t length = random() % 400;
      for (std::size_t i = 0; i < length; ++i) {
        file.push_back(round % 2 == 0 ? static_cast<std::uint8_t>(random())
                                      : good[(i + 2) % good.size()]);
      }
      // A small budget: random headers declaring large images are refused, not decoded.
      IconBudget budget(std::uint64_t{1} << 16, std::uint64_t{1} << 20);
      const auto image = PixbufDecoder::decode(file, budget);
      if (image) {
        EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height * 4);
      }
    }
  }
}

TEST(PixbufDecoderTest, ServesIconFilesTheIconReaderDoesNotKnow) {
  testing::TemporaryDirectory root;
  const std::string path = root.path() + "/python.xpm";
  testing::writeFile(path, redAndClear);
  IconBudget budget;
  auto image = IconFileReader::readFile(path, 64, budget);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixelAt(*image, 0, 0), (Rgba{255, 0, 0, 255}));
}

}  // namespace
}  // namespace adapter
