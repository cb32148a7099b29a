// BinaryPlistLayout: reads the trailer, the offset table and object headers with bounds checks.
#include "mac_adapter/platform/linux/bundles/binary_plist_layout.h"

namespace adapter {

// Decodes the fixed parts of a binary property list in place: read() turns the trailer into a
// layout, and object() goes from an index through the offset table to an object's marker byte.
// Their multi-byte numbers come from readUnsigned, and an empty result there becomes their own. A
// layout keeps only numbers, so object() must be given the same bytes that read() saw.
std::optional<std::uint64_t> BinaryPlistLayout::readUnsigned(std::string_view bytes,
                                                             std::uint64_t at, unsigned size) {
  // `at` is compared with the length before the subtraction, so the check cannot wrap even for an
  // `at` near the top of the 64-bit range.
  if (size == 0 || size > 8 || at > bytes.size() || bytes.size() - at < size) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::optional<BinaryPlistLayout> BinaryPlistLayout::read(std::string_view bytes) {
  constexpr std::size_t trailerSize = 32;
  if (!bytes.starts_with("bplist") || bytes.size() < 8 + trailerSize) return std::nullopt;
  const std::uint64_t trailer = bytes.size() - trailerSize;
  BinaryPlistLayout layout;
  layout.offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
  layout.referenceSize = static_cast<unsigned char>(bytes[trailer + 7]);
  const auto objectCount = readUnsigned(bytes, trailer + 8, 8);
  const auto topObject = readUnsigned(bytes, trailer + 16, 8);
  const auto offsetTableAt = readUnsigned(bytes, trailer + 24, 8);
  // Requiring the top object to lie below the count also rejects a list of no objects.
  if (!objectCount || !topObject || !offsetTableAt || layout.offsetSize == 0 ||
      layout.offsetSize > 8 || layout.referenceSize == 0 || layout.referenceSize > 8 ||
      *objectCount > bytes.size() || *topObject >= *objectCount || *offsetTableAt > bytes.size()) {
    return std::nullopt;
  }
  layout.objectCount = *objectCount;
  layout.topObject = *topObject;
  layout.offsetTableAt = *offsetTableAt;
  return layout;
}

std::optional<BinaryPlistLayout::ObjectHeader> BinaryPlistLayout::object(
    std::string_view bytes, std::uint64_t index) const {
  // Both factors are bounded by the list's size, so the product cannot wrap.
  if (index >= objectCount) return std::nullopt;
  const auto offset = readUnsigned(bytes, offsetTableAt + index * offsetSize, offsetSize);
  if (!offset || *offset >= bytes.size()) return std::nullopt;
  const auto marker = static_cast<unsigned char>(bytes[*offset]);
  ObjectHeader header{static_cast<unsigned>(marker >> 4), marker & 0xFu, *offset + 1};
  if (header.count == 0xF) {  // the count follows as an integer object
    if (header.contentsAt >= bytes.size()) return std::nullopt;
    const auto intMarker = static_cast<unsigned char>(bytes[header.contentsAt]);
    // The low two bits are an exponent: marker 0x10 means a count of one byte, 0x11 two, 0x13
    // eight.
    const unsigned size = 1u << (intMarker & 0x3);
    const auto count = readUnsigned(bytes, header.contentsAt + 1, size);
    if ((intMarker >> 4) != 0x1 || !count) return std::nullopt;
    header.count = *count;
    header.contentsAt += 1 + size;
  }
  // The count is not compared with the bytes here, so callers must do that before slicing the
  // contents, as binaryPlistStringsCutAtNul does.
  return header;
}

}  // namespace adapter
