// Fuzz target: the icon file reader (.icns or .png by content) on any bytes, at any icon size.
//
// The first byte picks the size drawn (1 to 1024 pixels); the rest is the file. Every entry
// of an .icns file that fits in a second icon's budget is decoded, not only the one that
// would be drawn, and every image the reader gives must be whole: a positive size within the
// decoder's limit, four bytes a pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mac_adapter/platform/linux/icons/icon_file_reader.h"

namespace {

void checkWhole(const std::optional<adapter::RgbaImage>& image) {
  if (!image) return;
  const bool sane = image->width > 0 && image->height > 0 &&
                    image->width <= adapter::PngCodec::maxSide &&
                    image->height <= adapter::PngCodec::maxSide &&
                    image->pixels.size() == static_cast<std::size_t>(image->width) *
                                                static_cast<std::size_t>(image->height) * 4;
  if (!sane) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int pixels = 1 + data[0] * 1023 / 255;
  const adapter::MemoryIconBytes file(std::span(data + 1, size - 1));
  adapter::IconBudget budget;
  checkWhole(adapter::IconFileReader::readImage(file, pixels, budget));
  const auto entries = adapter::IconFileReader::entries(file);
  if (entries.size() > static_cast<std::size_t>(adapter::IconFileReader::maxEntries)) std::abort();
  adapter::IconBudget everyEntry;
  for (const auto& entry : adapter::IconFileReader::byPreference(entries, pixels)) {
    if (entry.data.offset + entry.data.length > file.size()) std::abort();
    const auto declared = static_cast<std::uint64_t>(entry.size.width) * entry.size.height;
    if (!everyEntry.take(declared, 0)) continue;
    checkWhole(adapter::IconFileReader::decode(file, entry));
  }
  return 0;
}
