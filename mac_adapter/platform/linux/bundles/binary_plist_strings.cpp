// binaryPlistStringsCutAtNul: a pass over the object table of a binary property list.
#include "mac_adapter/platform/linux/bundles/binary_plist_strings.h"

#include <cstdint>

namespace adapter {
namespace {

/// A big-endian unsigned integer of `size` bytes at `at`, or nothing when it does not fit.
bool readUnsigned(std::string_view bytes, std::uint64_t at, unsigned size, std::uint64_t& value) {
  if (size == 0 || size > 8 || at > bytes.size() || bytes.size() - at < size) return false;
  value = 0;
  for (unsigned i = 0; i < size; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return true;
}

}  // namespace

std::set<std::string> binaryPlistStringsCutAtNul(std::string_view bytes) {
  std::set<std::string> cut;
  constexpr std::size_t trailerSize = 32;
  if (!bytes.starts_with("bplist") || bytes.size() < 8 + trailerSize) return cut;
  const std::uint64_t trailer = bytes.size() - trailerSize;
  const unsigned offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
  std::uint64_t objectCount = 0, tableOffset = 0;
  if (!readUnsigned(bytes, trailer + 8, 8, objectCount) ||
      !readUnsigned(bytes, trailer + 24, 8, tableOffset) || offsetSize == 0 || offsetSize > 8 ||
      objectCount > bytes.size()) {
    return cut;
  }
  for (std::uint64_t object = 0; object < objectCount; ++object) {
    std::uint64_t offset = 0;
    if (!readUnsigned(bytes, tableOffset + object * offsetSize, offsetSize, offset)) break;
    if (offset >= bytes.size()) continue;
    const auto marker = static_cast<unsigned char>(bytes[offset]);
    if ((marker >> 4) != 0x5) continue;  // ASCII strings; the library keeps the others whole
    std::uint64_t length = marker & 0xF;
    std::uint64_t at = offset + 1;
    if (length == 0xF) {  // the length follows as an integer object
      if (at >= bytes.size()) continue;
      const auto intMarker = static_cast<unsigned char>(bytes[at]);
      const unsigned size = 1u << (intMarker & 0x3);
      if ((intMarker >> 4) != 0x1 || !readUnsigned(bytes, at + 1, size, length)) continue;
      at += 1 + size;
    }
    if (at > bytes.size() || length > bytes.size() - at) continue;
    const std::string_view text = bytes.substr(at, length);
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
      cut.emplace(text.substr(0, nul));
    }
  }
  return cut;
}

}  // namespace adapter
