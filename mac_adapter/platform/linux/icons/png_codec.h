// PngCodec: 8-bit RGBA images and their PNG encoding and decoding with libpng.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace adapter {

/// An image of 8-bit RGBA pixels with straight (not premultiplied) alpha, rows top first,
/// `width * 4` bytes per row without padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  bool operator==(const RgbaImage&) const = default;
};

/// The pixel size of an image, side by side.
struct PixelSize {
  int width = 0;
  int height = 0;

  bool operator==(const PixelSize&) const = default;
};

namespace PngCodec {

/// The largest width or height decoded; larger images are refused so that a hostile file
/// cannot make the decoder allocate more than 64 MiB.
inline constexpr int maxSide = 4096;

/// Whether `bytes` start with the eight-byte PNG signature.
bool hasSignature(std::span<const std::uint8_t> bytes);

/// The width and height declared by the PNG header at the start of `bytes`, read without
/// decoding; nothing when there is no signature and IHDR chunk, or a side is zero or over
/// `maxSide`.
std::optional<PixelSize> dimensions(std::span<const std::uint8_t> bytes);

/// The image of the PNG file in `bytes`, converted to 8-bit straight-alpha RGBA; nothing when
/// the data is not a PNG, is corrupt or truncated, or a side is over `maxSide`.
std::optional<RgbaImage> decode(std::span<const std::uint8_t> bytes);

/// The PNG file (8-bit RGBA, not interlaced) of `height` rows of `width` pixels at `rgba`;
/// nothing when a side is not positive or libpng fails. Uses one fixed filter and a low zlib
/// level, chosen by measurement for speed at a reasonable size.
std::optional<std::string> encode(const std::uint8_t* rgba, int width, int height);

}  // namespace PngCodec
}  // namespace adapter
