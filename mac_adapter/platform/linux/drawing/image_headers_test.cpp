// Tests of ImageHeaders: crafted BMP, ICO, GIF and XPM headers read or refused.
#include "mac_adapter/platform/linux/drawing/image_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace adapter {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds small image files byte by byte and runs them through ImageHeaders::declaredSize() in one
// table of cases. The builders write only the fields the readers look at plus filler, so the files
// are not complete images. Declared values and real file length are separate arguments, which lets
// a case make them disagree. This helper appends the low `count` bytes of a value, lowest first:
// 300 in two bytes becomes 0x2c, 0x01.
void little(Bytes& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// A BMP file header and an info header of `infoBytes` declaring `width` x `height` (16-bit
/// fields when `infoBytes` is 12), padded with zeros to `fileBytes`.
Bytes bmp(std::uint32_t infoBytes, std::uint32_t width, std::uint32_t height,
          std::size_t fileBytes) {
  Bytes bytes = {'B', 'M'};
  little(bytes, static_cast<std::uint32_t>(fileBytes), 4);
  little(bytes, 0, 4);
  // This field counts from the start of the file: 14 bytes of file header plus the info header, so
  // 54 for a 40-byte one.
  little(bytes, 14 + infoBytes, 4);
  little(bytes, infoBytes, 4);
  // The width of these fields must follow the header length as it does in the reader, or the
  // height would be written where the reader does not look.
  little(bytes, width, infoBytes == 12 ? 2 : 4);
  little(bytes, height, infoBytes == 12 ? 2 : 4);
  // The maximum keeps resize() from cutting off fields already written when `fileBytes` is smaller
  // than they are.
  bytes.resize(std::max(bytes.size(), fileBytes), 0);
  return bytes;
}

/// An ICO directory of one entry of `side` (0: 256) whose image of `size` bytes is at `offset`,
/// padded to `fileBytes`.
Bytes ico(std::uint8_t side, std::uint32_t size, std::uint32_t offset, std::size_t fileBytes,
          std::uint32_t count = 1) {
  Bytes bytes = {0, 0, 1, 0};
  little(bytes, count, 2);
  // One entry is written whatever `count` says, so a count of 0 or 60000 contradicts the content.
  // With the size and offset below, the directory and entry take 6 + 16 = 22 bytes, hence the
  // offset of 22 in the cases.
  bytes.insert(bytes.end(), {side, side, 0, 0, 1, 0, 32, 0});
  little(bytes, size, 4);
  little(bytes, offset, 4);
  bytes.resize(std::max(bytes.size(), fileBytes), 0);
  return bytes;
}

Bytes gif(std::uint32_t width, std::uint32_t height) {
  Bytes bytes = {'G', 'I', 'F', '8', '9', 'a'};
  little(bytes, width, 2);
  little(bytes, height, 2);
  // The fields so far end at byte 10; the zeros carry the file past the 13 bytes the reader asks
  // for.
  bytes.resize(32, 0);
  return bytes;
}

Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

TEST(ImageHeadersTest, ReadsDeclaredSizesAndRefusesMalformedHeaders) {
  // `readable` means that a size is returned, even {0, 0} as for JPEG. In the first case 54 + 16 *
  // 48 is the headers plus 16 rows of 16 pixels at 3 bytes each.
  const struct {
    const char* label;
    const char* format;
    Bytes bytes;
    bool readable;
    std::uint32_t width;
    std::uint32_t height;
  } cases[] = {
      {"BMP, Windows info header", "bmp", bmp(40, 16, 16, 54 + 16 * 48), true, 16, 16},
      {"BMP, top-down rows", "bmp", bmp(40, 16, 0xfffffff0u, 54 + 16 * 48), true, 16, 16},
      {"BMP, version 5 header", "bmp", bmp(124, 32, 8, 200), true, 32, 8},
      {"BMP, OS/2 header of 16-bit sides", "bmp", bmp(12, 300, 2, 40), true, 300, 2},
      {"BMP, huge declared side", "bmp", bmp(40, 70000, 70000, 64), true, 70000, 70000},
      {"BMP, header length 0xf1f0efee in 58 bytes", "bmp", bmp(0xf1f0efeeu, 1, 1, 58), false, 0, 0},
      {"BMP, header length 41", "bmp", bmp(41, 1, 1, 64), false, 0, 0},
      {"BMP, header longer than the file", "bmp", bmp(124, 1, 1, 100), false, 0, 0},
      {"BMP, cut short in the file header", "bmp", text("BM\x10"), false, 0, 0},
      {"BMP, zero width", "bmp", bmp(40, 0, 16, 64), false, 0, 0},
      {"BMP, negative width", "bmp", bmp(40, 0xffffff00u, 16, 64), false, 0, 0},
      {"BMP, height of the smallest integer", "bmp", bmp(40, 1, 0x80000000u, 64), false, 0, 0},
      {"ICO, one 256 px entry inside the file", "ico", ico(0, 100, 22, 122), true, 256, 256},
      {"ICO, an entry past the end", "ico", ico(16, 100, 22, 100), false, 0, 0},
      {"ICO, an entry 4 GB away", "ico", ico(16, 40, 0xfffffff0u, 100), false, 0, 0},
      {"ICO, no entry", "ico", ico(16, 40, 22, 100, 0), false, 0, 0},
      {"ICO, more entries than the file holds", "ico", ico(16, 40, 22, 100, 60000), false, 0, 0},
      {"GIF, a logical screen", "gif", gif(48, 24), true, 48, 24},
      {"GIF, a 65535 px screen", "gif", gif(65535, 65535), true, 65535, 65535},
      {"GIF, an empty screen", "gif", gif(0, 24), false, 0, 0},
      {"GIF, cut short", "gif", text("GIF89a\x01"), false, 0, 0},
      {"XPM", "xpm", text("/* XPM */\nstatic char *i[] = {\n\"2 1 2 1\",\n\"r c red\","), true, 2,
       1},
      {"XPM, huge sides", "xpm", text("/* XPM */\n{\"60000 60000 1 1\",\"r c red\","), true, 60000,
       60000},
      {"XPM, more colours than bytes", "xpm", text("/* XPM */\n{\"2 2 99999999 1\","), false, 0, 0},
      {"XPM, 40 characters a pixel", "xpm", text("/* XPM */\n{\"2 2 1 40\","), false, 0, 0},
      {"XPM, no values line", "xpm", text("/* XPM */\n"), false, 0, 0},
      {"XPM, values not numbers", "xpm", text("/* XPM */\n{\"a b c d\","), false, 0, 0},
      {"JPEG is not read here", "jpeg", text("\xff\xd8\xff\xe0"), true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto size = ImageHeaders::declaredSize(c.format, c.bytes);
    // A mismatch here ends the whole test, so later cases do not run; the size checks below let
    // the loop go on.
    ASSERT_EQ(size.has_value(), c.readable);
    // A refused case has no size to compare, so its zero width and height in the table are not
    // looked at.
    if (!size) continue;
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
}

}  // namespace
}  // namespace adapter
