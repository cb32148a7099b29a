// Test image builders: pixels, PNG encoding and the .icns container.
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"

#include <stdexcept>

namespace adapter::testing {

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
    appendBigEndian32(body, entry.data.size() + 8);
    body.insert(body.end(), entry.data.begin(), entry.data.end());
  }
  Bytes file = {'i', 'c', 'n', 's'};
  appendBigEndian32(file, body.size() + 8);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::string_view textOf(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace adapter::testing
