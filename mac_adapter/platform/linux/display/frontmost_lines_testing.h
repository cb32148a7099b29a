// Frontmost records and answer values read from the adapter's lines, for conversation tests.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "adapter_core/json_value.h"

namespace adapter::testing {

/// A frontmost record without its time stamp.
struct Front {
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  std::int64_t pid = 0;
  bool operator==(const Front&) const = default;
};

/// Shows a record as {bundleId, name, pid} in failure messages.
void PrintTo(const Front& front, std::ostream* out);

/// The record of a frontmost event, or of a frontmost value: `type` "frontmost", an integer
/// `pid` and an `atMs`; nothing when `message` is not one. An absent, null or non-text
/// `bundleId` or `name` is absent in the record.
std::optional<Front> frontOf(const JSONValue& message);

/// frontOf() of the JSON line `line`; nothing when it is not JSON.
std::optional<Front> frontOfLine(const std::string& line);

/// The `value` of the result line `line` when it answers `id` successfully (`ok` true);
/// nothing otherwise.
std::optional<JSONValue> valueOf(const std::string& line, const std::string& id);

/// The value of a `hide` answer: {"hidden":…,"running":…}.
JSONValue hideOutcome(bool hidden, bool running);

}  // namespace adapter::testing
