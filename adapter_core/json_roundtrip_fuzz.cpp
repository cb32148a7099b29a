// Fuzz target: whatever parses is written as one line that parses back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adapter_core/json_value.h"

namespace {

// Equality that also accepts NaN against NaN; parsing never yields NaN, so this only
// matters if the writer or reader went wrong in a way that produces one.
bool sameValue(const adapter::JSONValue& a, const adapter::JSONValue& b) {
  if (a.kind() != b.kind()) return false;
  if (const auto x = a.doubleValue()) {
    const double y = *b.doubleValue();
    return *x == y || (*x != *x && y != y);
  }
  if (const auto* items = a.arrayValue()) {
    const auto* others = b.arrayValue();
    if (items->size() != others->size()) return false;
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (!sameValue((*items)[i], (*others)[i])) return false;
    }
    return true;
  }
  if (const auto* members = a.objectValue()) {
    const auto* others = b.objectValue();
    if (members->size() != others->size()) return false;
    for (auto it = members->begin(), other = others->begin(); it != members->end(); ++it, ++other) {
      if (it->first != other->first || !sameValue(it->second, other->second)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<adapter::JSONValue> value = adapter::JSONValue::parse(bytes);
  if (!value) return 0;

  // The reader accepts only valid UTF-8, so the writer must not fail here.
  const std::string line = value->protocolLine();
  if (line.empty() || line.find('\n') != line.size() - 1) std::abort();

  const std::optional<adapter::JSONValue> back =
      adapter::JSONValue::parse(std::string_view(line).substr(0, line.size() - 1));
  if (!back || !sameValue(*value, *back)) std::abort();
  // The written text is canonical: writing it again gives the same bytes.
  if (back->protocolLine() != line) std::abort();
  return 0;
}
