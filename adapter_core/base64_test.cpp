// Tests of the Base64 encoder.
#include "adapter_core/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace adapter {
namespace {

// Encodes known inputs and compares the text with expected Base64. The short vectors reach all
// three input remainders, the byte cases reach both symbol characters and embedded zeros, and the
// long inputs are compared with a second encoder written inside the test, which shares no code or
// table with the one under test.
TEST(Base64Test, StandardTestVectors) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [bytes, text] : vectors) EXPECT_EQ(Base64::encode(bytes), text) << bytes;
}

TEST(Base64Test, UsesTheStandardAlphabetForEveryByte) {
  // The bits regroup as 62, 63, 62, 63, so both symbols appear twice. The explicit length matters
  // in the zero cases below, where a plain C string would end at the first zero byte.
  EXPECT_EQ(Base64::encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
  EXPECT_EQ(Base64::encode(std::string("\0\0\0", 3)), "AAAA");
  EXPECT_EQ(Base64::encode(std::string("\0", 1)), "AA==");
  EXPECT_EQ(Base64::encode("\x89PNG\r\n\x1A\n"), "iVBORw0KGgo=");
}

// Checks a long input against a plain six-bits-at-a-time reference.
TEST(Base64Test, LongInputHasNoLineBreaksAndMatchesReference) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The sizes leave 1, 2 and 0 bytes after the last full group of three.
  for (std::size_t size : {100000u, 100001u, 100002u}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    std::string expected;
    std::uint32_t bits = 0;
    int count = 0;
    for (unsigned char byte : bytes) {
      bits = (bits << 8) | byte;
      count += 8;
      while (count >= 6) {
        count -= 6;
        expected += kAlphabet[(bits >> count) & 0x3F];
      }
    }
    // Two or four bits remain here, shifted up to fill a six-bit value.
    if (count > 0) expected += kAlphabet[(bits << (6 - count)) & 0x3F];
    while (expected.size() % 4 != 0) expected += '=';

    const std::string text = Base64::encode(bytes);
    EXPECT_EQ(text.size(), (size + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(text, expected) << "size " << size;
  }
}

}  // namespace
}  // namespace adapter
