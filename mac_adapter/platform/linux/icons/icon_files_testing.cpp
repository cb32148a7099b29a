// Test image builders: pixels, PNG encoding and the .icns container.
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace adapter::testing {

// Runs libpng's simplified writer twice over the same pixels: once to learn the size, once to fill
// a buffer of that size. Either call failing throws, so a caller never gets a partial file.
Bytes compactSolidPng(int side, Rgba color) {
  const RgbaImage image = solidImage(side, color);
  png_image description;
  // libpng requires the fields not set below, the opaque pointer among them, to be zero.
  std::memset(&description, 0, sizeof description);
  description.version = PNG_IMAGE_VERSION;
  description.width = static_cast<png_uint_32>(side);
  description.height = static_cast<png_uint_32>(side);
  description.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only stores the needed byte count in size; the row stride of 0 means
  // tightly packed rows.
  if (!png_image_write_to_memory(&description, nullptr, &size, 0, image.pixels.data(), 0,
                                 nullptr)) {
    throw std::runtime_error("the test image could not be measured");
  }
  Bytes png(size);
  if (!png_image_write_to_memory(&description, png.data(), &size, 0, image.pixels.data(), 0,
                                 nullptr)) {
    throw std::runtime_error("the test image could not be encoded");
  }
  png.resize(size);
  return png;
}

Bytes brokenInLastRow(Bytes png) {
  // Chunks after the signature: length, type, data, CRC.
  std::size_t lastDataCheck = 0;
  // The smallest chunk, one without data, takes 12 bytes: length, type and CRC at 4 each.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                               (std::size_t{png[at + 2]} << 8) | png[at + 3];
    const std::size_t crc = at + 8 + length;
    if (crc + 4 > png.size()) break;
    // Each IDAT overwrites the last, and 0 can mean none found because no CRC lies before offset
    // 16.
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) lastDataCheck = crc;
    at = crc + 4;
  }
  if (lastDataCheck == 0) throw std::runtime_error("the test image has no image data to break");
  // Flipping every bit of one byte guarantees a mismatch, while the compressed pixels stay intact.
  png[lastDataCheck] ^= 0xff;
  return png;
}

// For example, 0x0108 is appended as 00 00 01 08.
void appendBigEndian32(Bytes& bytes, std::uint64_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

RgbaImage solidImage(int side, Rgba color) {
  RgbaImage image{side, side, {}};
  for (int i = 0; i < side * side; ++i)
    image.pixels.insert(image.pixels.end(), color.begin(), color.end());
  return image;
}

// The coordinates are not checked and must lie inside the image. In an image 4 wide, (1, 2) starts
// at byte (2 * 4 + 1) * 4 = 36.
Rgba pixelAt(const RgbaImage& image, int x, int y) {
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

Bytes pngOf(const RgbaImage& image) {
  auto png = PngCodec::encode(image.pixels.data(), image.width, image.height);
  if (!png) throw std::runtime_error("the test image could not be encoded");
  return {png->begin(), png->end()};
}

Bytes icnsFile(const std::vector<IcnsFileEntry>& entries) {
  Bytes body;
  for (const IcnsFileEntry& entry : entries) {
    body.insert(body.end(), entry.type.begin(), entry.type.end());
    // The length counts the entry's own 8-byte header, so 10 data bytes give 18. The type must
    // have exactly four characters to keep that true.
    appendBigEndian32(body, entry.data.size() + 8);
    body.insert(body.end(), entry.data.begin(), entry.data.end());
  }
  Bytes file = {'i', 'c', 'n', 's'};
  appendBigEndian32(file, body.size() + 8);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// The view borrows the bytes, which must outlive it unchanged.
std::string_view textOf(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Bytes gifOfEmptyFrames(int frames) {
  // The screen, with a global table of two colours.
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0, 1, 0, 1, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  // The codes 4, 0 and 5 packed from the low bit up make 4 + (5 << 6) = 0x144, stored as 0x44,
  // 0x01.
  for (int i = 0; i < frames; ++i) {
    // A graphic control extension making colour 0 transparent, then one pixel of it: the
    // LZW codes clear, 0, end in three bits each.
    const std::uint8_t frame[] = {0x21, 0xf9, 4, 1, 0, 0, 0, 0, 0x2c, 0,    0, 0,
                                  0,    1,    0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    gif.insert(gif.end(), std::begin(frame), std::end(frame));
  }
  gif.push_back(0x3b);
  return gif;
}

}  // namespace adapter::testing
