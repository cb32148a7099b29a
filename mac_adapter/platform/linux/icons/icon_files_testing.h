// Test image builders: solid images, PNG and .icns file bytes, pixel access.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter::testing {

using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

/// A `side` x `side` image of one colour.
RgbaImage solidImage(int side, Rgba color);

/// The pixel at (`x`, `y`) of `image`.
Rgba pixelAt(const RgbaImage& image, int x, int y);

/// The PNG file bytes of `image`.
Bytes pngOf(const RgbaImage& image);

/// The PNG file bytes of a `side` x `side` image of one colour at zlib's usual level, where
/// a 4096-pixel side takes about 75 KB.
Bytes compactSolidPng(int side, Rgba color);

/// `png` with its last image-data chunk's checksum spoilt: the decoder finds out only after
/// the last row, so it does all the work and then fails.
Bytes brokenInLastRow(Bytes png);

/// Appends the low 32 bits of `value`, most significant byte first (the .icns lengths).
void appendBigEndian32(Bytes& bytes, std::uint64_t value);

/// One image entry of an .icns file: its four-letter type and its data.
struct IcnsFileEntry {
  std::string type;
  Bytes data;
};

/// The bytes of an .icns file holding `entries` in order.
Bytes icnsFile(const std::vector<IcnsFileEntry>& entries);

/// A GIF of a 256 x 256 screen holding `frames` frames of one transparent pixel each: about
/// 23 bytes a frame, and gdk-pixbuf does a pass over the screen for every one.
Bytes gifOfEmptyFrames(int frames);

/// `bytes` as text, for writing to a file.
std::string_view textOf(const Bytes& bytes);

/// `text` as bytes, for the decoders.
std::span<const std::uint8_t> bytesOf(std::string_view text);

}  // namespace adapter::testing
