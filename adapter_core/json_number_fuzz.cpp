// Fuzz target: numbers inside objects are read as a second, independent JSON reader reads them.
//
// The input is turned into an object whose members hold number-like texts (sign, digits,
// fraction, exponent in any arrangement, long runs of digits included), with strings holding
// number-like text beside them. nlohmann::json, used only here, is the reference: a text it
// refuses must be refused; a text it accepts must be accepted with every number equal: an
// integer within 64 bits as that Int, every other number as the nearest double. Numbers beyond
// the double range are refused by both.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_core/json_value.h"

namespace {

// What number texts are made of; digits come most often, so long runs of them are common.
constexpr std::string_view alphabet = "0123456789012345678901234567890123456789-+.eE";

/// The object text made from `data`: a zero byte starts the next member; within a member, bit
/// 7 of a byte makes it part of a string member instead of a number.
std::string objectText(const std::uint8_t* data, std::size_t size) {
  std::string text = "{";
  std::size_t member = 0;
  std::string number;
  std::string quoted;
  const auto flush = [&] {
    if (member > 0) text += ',';
    text += "\"n" + std::to_string(member) + "\":" + number;
    if (!quoted.empty()) text += ",\"s" + std::to_string(member) + "\":\"" + quoted + "\"";
    ++member;
    number.clear();
    quoted.clear();
  };
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    if (byte == 0) {
      flush();
      continue;
    }
    const char c = alphabet[(byte & 0x7f) % alphabet.size()];
    if ((byte & 0x80) != 0) {
      // Inside a string: an escaped quote now and then, so that a reader that loses track of
      // where strings end would take the digits after it for numbers.
      if ((byte & 0x7f) % 17 == 0) quoted += "\\\"";
      quoted += c;
    } else {
      number += c;
    }
  }
  flush();
  return text + "}";
}

[[noreturn]] void mismatch(const std::string& text, const char* what) {
  std::fprintf(stderr, "json_number_fuzz: %s\n%s\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text = objectText(data, size);
  const nlohmann::json reference = nlohmann::json::parse(text, nullptr, false);
  const std::optional<adapter::JSONValue> ours = adapter::JSONValue::parse(text);
  if (reference.is_discarded()) {
    if (ours) mismatch(text, "accepted a text the reference refuses");
    return 0;
  }
  if (!ours) mismatch(text, "refused a text the reference accepts");

  for (const auto& [key, expected] : reference.items()) {
    const adapter::JSONValue* value = (*ours)[key];
    if (value == nullptr) mismatch(text, "a member is missing");
    if (expected.is_string()) {
      if (value->stringValue() != expected.get<std::string>()) mismatch(text, "a string differs");
    } else if (expected.is_number_integer() && !expected.is_number_unsigned()) {
      if (value->intValue() != expected.get<std::int64_t>()) mismatch(text, "an integer differs");
    } else if (expected.is_number_unsigned()) {
      // From 2^63 on, integers are doubles here; below that the reference calls them unsigned
      // too, and they are Int.
      const auto whole = expected.get<std::uint64_t>();
      if (whole <= static_cast<std::uint64_t>(INT64_MAX)) {
        if (value->intValue() != static_cast<std::int64_t>(whole)) {
          mismatch(text, "an integer differs");
        }
      } else if (value->doubleValue() != static_cast<double>(whole)) {
        mismatch(text, "a big integer differs");
      }
    } else if (expected.is_number_float()) {
      const double reference = expected.get<double>();
      // A number written with a fraction or exponent may be read as Int or Double alike.
      std::optional<double> read = value->doubleValue();
      if (const auto whole = value->intValue()) read = static_cast<double>(*whole);
      if (!read || *read != reference || std::signbit(*read) != std::signbit(reference)) {
        mismatch(text, "a number differs");
      }
    } else {
      mismatch(text, "the reference read something else than a number or string");
    }
  }
  return 0;
}
