// Tests of BinaryPlistLayout on lists the parsing library writes and on damaged trailers.
#include "mac_adapter/platform/linux/bundles/binary_plist_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"

namespace adapter {
namespace {

// Runs BinaryPlistLayout over a small list converted from XML, first intact, then with its
// signature, length or trailer damaged, then with its offset table overwritten. Each test builds
// the list anew through sampleList, so damage done in one does not reach another. The text here
// has 39 characters, too many for the low half of a marker byte, which brings the separately
// stored count into play.
const std::string longText = "a string longer than fifteen characters";

std::string sampleList() {
  return BundleLayout::binaryPlistFromXML(BundleLayout::infoPlistXML(
      "<key>short</key><string>abc</string><key>long</key><string>" + longText + "</string>"));
}

TEST(BinaryPlistLayout, ReadsTheObjectsOfAListTheLibraryWrote) {
  const std::string list = sampleList();
  const auto layout = BinaryPlistLayout::read(list);
  ASSERT_TRUE(layout);
  const auto top = layout->object(list, layout->topObject);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->type, 0xDu) << "a dictionary";
  EXPECT_EQ(top->count, 2u);
  bool sawLong = false;
  for (std::uint64_t i = 0; i < layout->objectCount; ++i) {
    const auto object = layout->object(list, i);
    ASSERT_TRUE(object) << i;
    // With a one-byte count the string starts three bytes after its marker: marker, integer
    // marker, then 39. Comparing the text shows that contentsAt skipped all of them.
    if (object->type == 0x5 && object->count == longText.size()) {
      EXPECT_EQ(list.substr(object->contentsAt, object->count), longText);
      sawLong = true;
    }
  }
  EXPECT_TRUE(sawLong) << "a count written as an integer object after the marker";
  // Indexes start at zero, so the count itself is the first index out of range.
  EXPECT_FALSE(layout->object(list, layout->objectCount));
}

TEST(BinaryPlistLayout, DamagedTrailersGiveNoLayout) {
  const std::string list = sampleList();
  const std::size_t trailer = list.size() - 32;
  auto withByte = [&](std::size_t at, char value) {
    std::string damaged = list;
    damaged[at] = value;
    return damaged;
  };
  auto withField = [&](std::size_t at, std::uint64_t value) {
    std::string damaged = list;
    // Filled from the last byte backwards to give big-endian order: 0x0102 ends in the bytes 01
    // 02.
    for (int i = 7; i >= 0; --i, value >>= 8) damaged[at + i] = static_cast<char>(value & 0xFF);
    return damaged;
  };
  // Each case breaks one condition of read(). The short one has 39 bytes, one fewer than the 8 of
  // the header plus the 32 of the trailer.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no signature", "xplist00" + list.substr(8)},
      {"shorter than a trailer", list.substr(0, 39)},
      {"offsets of no bytes", withByte(trailer + 6, 0)},
      {"offsets of nine bytes", withByte(trailer + 6, 9)},
      {"references of no bytes", withByte(trailer + 7, 0)},
      {"references of nine bytes", withByte(trailer + 7, 9)},
      {"more objects than bytes", withField(trailer + 8, list.size() + 1)},
      {"the top object past the last", withField(trailer + 16, 1'000)},
      {"the offset table past the end", withField(trailer + 24, list.size() + 1)},
      {"an offset table that would wrap around", withField(trailer + 24, ~std::uint64_t{0} - 7)},
  };
  for (const auto& c : cases) EXPECT_FALSE(BinaryPlistLayout::read(c.bytes)) << c.what;
}

TEST(BinaryPlistLayout, ObjectsOutsideTheBytesAreNotRead) {
  std::string list = sampleList();
  const auto layout = BinaryPlistLayout::read(list);
  ASSERT_TRUE(layout);
  // Every entry of the offset table pointing past the end.
  for (std::uint64_t i = 0; i < layout->objectCount * layout->offsetSize; ++i) {
    // The layout stays usable because the trailer is untouched. With one-byte offsets each entry
    // becomes 255, beyond the end of this short list.
    list[layout->offsetTableAt + i] = static_cast<char>(0xFF);
  }
  for (std::uint64_t i = 0; i < layout->objectCount; ++i) EXPECT_FALSE(layout->object(list, i));
  // Only one byte is left at position 1, so a two-byte read must fail.
  EXPECT_FALSE(BinaryPlistLayout::readUnsigned("ab", 1, 2));
  EXPECT_EQ(BinaryPlistLayout::readUnsigned("\x01\x02", 0, 2), 0x0102u);
}

}  // namespace
}  // namespace adapter
