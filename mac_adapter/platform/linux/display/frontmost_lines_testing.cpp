// Frontmost records and answer values read from the adapter's lines, for conversation tests.
#include "mac_adapter/platform/linux/display/frontmost_lines_testing.h"

namespace adapter::testing {
namespace {

std::optional<std::string> optionalText(const JSONValue* value) {
  if (value == nullptr || value->isNull() || !value->stringValue()) return std::nullopt;
  return std::string(*value->stringValue());
}

}  // namespace

void PrintTo(const Front& front, std::ostream* out) {
  *out << "{" << front.bundleId.value_or("<none>") << ", " << front.name.value_or("<none>") << ", "
       << front.pid << "}";
}

std::optional<Front> frontOf(const JSONValue& message) {
  const JSONValue* type = message["type"];
  const JSONValue* pid = message["pid"];
  // A type that is not text compares unequal to "frontmost" and is refused too. The time stamp
  // need only be present; its value is dropped, so records of different moments can compare equal.
  if (type == nullptr || type->stringValue() != "frontmost" || pid == nullptr || !pid->intValue() ||
      message["atMs"] == nullptr) {
    return std::nullopt;
  }
  return Front{optionalText(message["bundleId"]), optionalText(message["name"]), *pid->intValue()};
}

std::optional<Front> frontOfLine(const std::string& line) {
  auto message = JSONValue::parse(line);
  if (!message) return std::nullopt;
  return frontOf(*message);
}

std::optional<JSONValue> valueOf(const std::string& line, const std::string& id) {
  auto message = JSONValue::parse(line);
  // The order matters: each member is tested for null before it is read. An answer such as
  // {"id":"f","ok":false} gives nothing, even with a value.
  if (!message || (*message)["id"] == nullptr || (*message)["id"]->stringValue() != id ||
      (*message)["ok"] == nullptr || (*message)["ok"]->boolValue() != true ||
      (*message)["value"] == nullptr) {
    return std::nullopt;
  }
  // Returned as a copy, since the parsed message ends with this function.
  return *(*message)["value"];
}

JSONValue hideOutcome(bool hidden, bool running) {
  return JSONValue(JSONValue::Object{{"hidden", hidden}, {"running", running}});
}

}  // namespace adapter::testing
