// BinaryPlistLayout: the trailer, offset table and object headers of a binary property list.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace adapter {

/// Where the objects of a binary property list lie, as its 32-byte trailer declares. Every
/// read is bounds-checked against the list's bytes, so crafted lists read nothing outside them.
struct BinaryPlistLayout {
  /// The header of one object: its type (the high half of its marker byte), the count its
  /// marker declares (bytes, characters or entries, read from the integer object that follows
  /// when the low half is 0xF), and where its contents start.
  struct ObjectHeader {
    unsigned type = 0;
    std::uint64_t count = 0;
    std::uint64_t contentsAt = 0;
  };

  unsigned offsetSize = 0;
  unsigned referenceSize = 0;
  std::uint64_t objectCount = 0;
  std::uint64_t topObject = 0;
  std::uint64_t offsetTableAt = 0;

  /// The layout of `bytes`; nothing when they do not start with "bplist", are too short for a
  /// trailer, or the trailer declares sizes out of range, more objects than bytes or a top
  /// object beyond the last.
  static std::optional<BinaryPlistLayout> read(std::string_view bytes);

  /// The header of object `index`; nothing when its offset or header lies outside `bytes`.
  std::optional<ObjectHeader> object(std::string_view bytes, std::uint64_t index) const;

  /// The big-endian unsigned integer of `size` (1 to 8) bytes at `at`; nothing when it does
  /// not fit in `bytes`.
  static std::optional<std::uint64_t> readUnsigned(std::string_view bytes, std::uint64_t at,
                                                   unsigned size);
};

}  // namespace adapter
