// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <string>
#include <string_view>

namespace adapter::Base64 {

/// The Base64 text of `bytes`, padded with "=", without line breaks.
std::string encode(std::string_view bytes);

}  // namespace adapter::Base64
