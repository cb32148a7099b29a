// Standard Base64 encoding, three input bytes to four output characters.
#include "adapter_core/base64.h"

#include <array>
#include <cstdint>

namespace adapter::Base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits, so a group of three bytes takes two lookups
// (icons of a few megabytes go through here).
constexpr std::array<char, 4096 * 2> kPairs = [] {
  std::array<char, 4096 * 2> table{};
  for (int bits = 0; bits < 4096; ++bits) {
    table[2 * bits] = kAlphabet[bits >> 6];
    table[2 * bits + 1] = kAlphabet[bits & 0x3F];
  }
  return table;
}();

}  // namespace

std::string encode(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::string text((size + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* out = text.data();
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t group =
        (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | std::uint32_t{in[i + 2]};
    const char* high = &kPairs[2 * (group >> 12)];
    const char* low = &kPairs[2 * (group & 0xFFF)];
    out[0] = high[0];
    out[1] = high[1];
    out[2] = low[0];
    out[3] = low[1];
    out += 4;
  }
  const std::size_t rest = size - i;
  if (rest > 0) {
    const std::uint32_t group =
        (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
    out[0] = kAlphabet[(group >> 18) & 0x3F];
    out[1] = kAlphabet[(group >> 12) & 0x3F];
    if (rest == 2) out[2] = kAlphabet[(group >> 6) & 0x3F];
  }
  return text;
}

}  // namespace adapter::Base64
