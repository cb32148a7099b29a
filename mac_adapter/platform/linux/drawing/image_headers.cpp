// ImageHeaders: little-endian fields of BMP, ICO and GIF headers and the values line of an XPM.
#include "mac_adapter/platform/linux/drawing/image_headers.h"

#include <algorithm>
#include <charconv>

namespace adapter::ImageHeaders {
namespace {

// Pulls the width and height out of an image's first bytes without decoding a pixel.
// declaredSize() picks a reader by format name, and the BMP, ICO and GIF readers compare the byte
// count with what they need before they load a field, because le16() and le32() check no range
// themselves. The XPM reader parses text instead. A caller must tell nothing, a refused header,
// from {0, 0}, a format without a reader.
std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le16(bytes, at) | (le16(bytes, at + 2) << 16);
}

/// The absolute value of a signed 32-bit side (BMP heights are negative for top-down rows).
std::uint32_t side(std::uint32_t field) {
  const auto value = static_cast<std::int32_t>(field);
  // Negating in unsigned arithmetic is defined for every value: 0xfffffff0 (-16) gives 16, while
  // signed negation of the smallest integer would overflow.
  return value < 0 ? 0u - field : field;
}

std::optional<DeclaredSize> nonEmpty(DeclaredSize size) {
  if (size.width == 0 || size.height == 0) return std::nullopt;
  return size;
}

std::optional<DeclaredSize> bmp(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t fileHeader = 14;
  if (bytes.size() < fileHeader + 4) return std::nullopt;
  const std::uint32_t infoHeader = le32(bytes, fileHeader);
  // The lengths of the OS/2 and Windows info headers, version 2 to 5.
  constexpr std::uint32_t known[] = {12, 16, 40, 52, 56, 64, 108, 124};
  if (std::find(std::begin(known), std::end(known), infoHeader) == std::end(known)) {
    return std::nullopt;
  }
  // Once this holds, the 32-bit fields up to byte 26 are in range: even the 16-byte header ends at
  // byte 30.
  if (bytes.size() < fileHeader + infoHeader) return std::nullopt;
  // The 12-byte header packs both sides as 16-bit fields, so its height is at 20 rather than 22.
  if (infoHeader == 12) return nonEmpty({le16(bytes, 18), le16(bytes, 20)});
  const std::uint32_t height = le32(bytes, 22);
  if (height == 0x80000000u) return std::nullopt;
  const std::uint32_t width = le32(bytes, 18);
  if (static_cast<std::int32_t>(width) < 0) return std::nullopt;
  return nonEmpty({width, side(height)});
}

std::optional<DeclaredSize> ico(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t directory = 6;
  constexpr std::size_t entryBytes = 16;
  if (bytes.size() < directory) return std::nullopt;
  const std::uint32_t count = le16(bytes, 4);
  // A 16-bit count keeps this sum small: 65535 entries need 1048566 bytes.
  if (count == 0 || bytes.size() < directory + count * entryBytes) return std::nullopt;
  DeclaredSize largest;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = directory + i * entryBytes;
    // gdk-pixbuf reads up to an entry's offset before it looks at the entry's image.
    const std::uint64_t size = le32(bytes, entry + 8);
    const std::uint64_t offset = le32(bytes, entry + 12);
    // The sum is made in 64 bits so that it cannot wrap: offset 0xfffffff0 plus size 40 would come
    // to 24 in 32 bits and pass.
    if (size == 0 || offset + size > bytes.size()) return std::nullopt;
    // The sides are maximised separately, so entries of 16 x 32 and 32 x 16 give 32 x 32. A zero
    // byte means 256.
    largest.width = std::max<std::uint32_t>(largest.width, bytes[entry] == 0 ? 256 : bytes[entry]);
    largest.height =
        std::max<std::uint32_t>(largest.height, bytes[entry + 1] == 0 ? 256 : bytes[entry + 1]);
  }
  return largest;
}

std::optional<DeclaredSize> gif(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 13) return std::nullopt;
  return nonEmpty({le16(bytes, 6), le16(bytes, 8)});
}

std::optional<DeclaredSize> xpm(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t open = text.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(open + 1, close - open - 1);
  std::uint32_t values[4] = {};
  const char* at = line.data();
  const char* end = line.data() + line.size();
  for (std::uint32_t& value : values) {
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    // Parsing into an unsigned value fails on a minus sign, on a number over 32 bits and on a line
    // that ends before its fourth value.
    const auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc()) return std::nullopt;
    at = next;
  }
  const std::uint32_t colours = values[2];
  const std::uint32_t charsPerPixel = values[3];
  // Each colour takes a line of the file, so a file cannot hold more than it has bytes.
  if (colours == 0 || colours > bytes.size() || charsPerPixel == 0 || charsPerPixel > 31) {
    return std::nullopt;
  }
  return nonEmpty({values[0], values[1]});
}

}  // namespace

std::optional<DeclaredSize> declaredSize(std::string_view format,
                                         std::span<const std::uint8_t> bytes) {
  if (format == "bmp") return bmp(bytes);
  if (format == "ico") return ico(bytes);
  if (format == "gif") return gif(bytes);
  if (format == "xpm") return xpm(bytes);
  return DeclaredSize{};
}

}  // namespace adapter::ImageHeaders
