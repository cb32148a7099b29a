// PngCodec: PNG decoding through libpng's simplified reader, encoding through its writer.
#include "mac_adapter/platform/linux/icons/png_codec.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>

namespace adapter::PngCodec {
namespace {

constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Measured on 1024-pixel images (a smooth icon, one with mild and one with strong noise):
// the Up filter at zlib level 1 was the fastest or close to it on all three, with smaller
// files than None or Sub. Paeth and adaptive filtering took 1.2 to 2 times as long; level 6
// took 2 to 5 times as long for files 15 to 25 percent smaller.
constexpr int encodeFilter = PNG_FILTER_UP;
constexpr int encodeLevel = 1;

std::uint32_t readBigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

[[noreturn]] void failWrite(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void ignoreWarning(png_structp, png_const_charp) {}

void appendBytes(png_structp png, png_bytep data, size_t length) {
  bool appended = false;
  try {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
    appended = true;
  } catch (...) {
  }
  // Raised outside the handler: the jump must not leave a live exception behind.
  if (!appended) png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

// Holds no object with a destructor: a libpng error jumps back to the setjmp below.
bool writeImage(png_structp png, png_infop info, png_bytepp rows, int width, int height,
                std::string* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, appendBytes, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, encodeFilter);
  png_set_compression_level(png, encodeLevel);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool hasSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= signature.size() &&
         std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

std::optional<PixelSize> dimensions(std::span<const std::uint8_t> bytes) {
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (bytes.size() < 24 || !hasSignature(bytes)) return std::nullopt;
  if (readBigEndian32(bytes.data() + 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  std::uint32_t width = readBigEndian32(bytes.data() + 16);
  std::uint32_t height = readBigEndian32(bytes.data() + 20);
  if (width == 0 || height == 0 || width > maxSide || height > maxSide) return std::nullopt;
  return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<RgbaImage> decode(std::span<const std::uint8_t> bytes) {
  if (!dimensions(bytes)) return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    png_image_free(&image);
    return std::nullopt;
  }
  if (image.width == 0 || image.height == 0 || image.width > maxSide || image.height > maxSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.pixels.resize(PNG_IMAGE_SIZE(image));
  // finish_read frees the reader's state whether it succeeds or not.
  if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) {
    return std::nullopt;
  }
  return result;
}

std::optional<std::string> encode(const std::uint8_t* rgba, int width, int height) {
  if (rgba == nullptr || width <= 0 || height <= 0) return std::nullopt;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failWrite, ignoreWarning);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::optional<std::string> result;
  if (info != nullptr) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
      // libpng takes mutable rows but does not write to them without transformations.
      rows[y] = const_cast<png_bytep>(rgba + y * rowBytes);
    }
    std::string bytes;
    if (writeImage(png, info, rows.data(), width, height, &bytes)) result = std::move(bytes);
  }
  png_destroy_write_struct(&png, &info);
  return result;
}

}  // namespace adapter::PngCodec
