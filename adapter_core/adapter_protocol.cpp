// The wire protocol: failure-code texts, the json forms of the wire records and the message
// builders.
#include "adapter_core/adapter_protocol.h"

namespace adapter {

namespace {

constexpr std::array<std::string_view, FailureCodes::allCases.size()> kRawValues = {
    "line_too_long",     "invalid_json",           "invalid_command", "unknown_command",
    "invalid_arguments", "machine_id_unavailable", "command_failed"};

JSONValue optionalString(const std::optional<std::string>& text) {
  return text ? JSONValue(*text) : JSONValue();
}

}  // namespace

std::string_view FailureCodes::rawValue(FailureCode code) {
  return kRawValues[static_cast<std::size_t>(code)];
}

std::optional<FailureCode> FailureCodes::fromRawValue(std::string_view raw) {
  for (FailureCode code : allCases) {
    if (rawValue(code) == raw) return code;
  }
  return std::nullopt;
}

JSONValue FrontmostApp::json() const {
  return JSONValue::Object{{"type", "frontmost"},
                           {"bundleId", optionalString(bundleId)},
                           {"name", optionalString(name)},
                           {"pid", pid},
                           {"atMs", atMs}};
}

JSONValue HideOutcome::json() const {
  return JSONValue::Object{{"hidden", hidden}, {"running", running}};
}

JSONValue InstalledApp::json() const {
  return JSONValue::Object{
      {"bundleId", bundleId}, {"name", name}, {"path", path}, {"isBrowser", isBrowser}};
}

JSONValue Messages::ready(std::string_view osVersion) {
  return JSONValue::Object{{"type", "ready"},
                           {"protocol", AdapterProtocol::version},
                           {"os", AdapterProtocol::os},
                           {"osVersion", osVersion}};
}

std::string Messages::osVersionString(const OSVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

JSONValue Messages::success(std::string_view id, JSONValue value) {
  return JSONValue::Object{
      {"type", "result"}, {"id", id}, {"ok", true}, {"value", std::move(value)}};
}

JSONValue Messages::failure(std::string_view id, const AdapterFailure& failure) {
  return JSONValue::Object{
      {"type", "result"},
      {"id", id},
      {"ok", false},
      {"error", JSONValue::Object{{"code", FailureCodes::rawValue(failure.code)},
                                  {"message", failure.message}}}};
}

}  // namespace adapter
