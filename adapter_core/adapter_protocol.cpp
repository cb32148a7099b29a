// The wire protocol: failure-code texts, the records' json forms and the message builders.
#include "adapter_core/adapter_protocol.h"

#include <string>
#include <utility>

namespace adapter {

namespace {

constexpr std::array<std::string_view, FailureCodes::allCases.size()> kRawValues = {
    "line_too_long",     "invalid_json",           "invalid_command", "unknown_command",
    "invalid_arguments", "machine_id_unavailable", "command_failed"};

JSONValue optionalString(const std::optional<std::string>& text) {
  return text ? JSONValue(*text) : JSONValue();
}

// Builds an object from members given in ascending key order. Unlike an initializer
// list, which is copied into the map, this moves each value in once: a result value may
// hold an icon of several megabytes or the whole application list.
class SortedMembers {
 public:
  template <typename Value>
  SortedMembers&& add(std::string_view key, Value&& value) && {
    members_.emplace_hint(members_.end(), key, std::forward<Value>(value));
    return std::move(*this);
  }
  operator JSONValue() && { return JSONValue(std::move(members_)); }

 private:
  JSONValue::Object members_;
};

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
  return SortedMembers()
      .add("atMs", atMs)
      .add("bundleId", optionalString(bundleId))
      .add("name", optionalString(name))
      .add("pid", pid)
      .add("type", "frontmost");
}

JSONValue HideOutcome::json() const {
  return SortedMembers().add("hidden", hidden).add("running", running);
}

JSONValue InstalledApp::json() const {
  return SortedMembers()
      .add("bundleId", bundleId)
      .add("isBrowser", isBrowser)
      .add("name", name)
      .add("path", path);
}

JSONValue Messages::ready(std::string_view osVersion) {
  return SortedMembers()
      .add("os", AdapterProtocol::os)
      .add("osVersion", osVersion)
      .add("protocol", AdapterProtocol::version)
      .add("type", "ready");
}

std::string Messages::osVersionString(const OSVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

JSONValue Messages::success(std::string_view id, JSONValue value) {
  return SortedMembers()
      .add("id", id)
      .add("ok", true)
      .add("type", "result")
      .add("value", std::move(value));
}

JSONValue Messages::failure(std::string_view id, const AdapterFailure& failure) {
  return SortedMembers()
      .add("error", JSONValue(SortedMembers()
                                  .add("code", FailureCodes::rawValue(failure.code))
                                  .add("message", failure.message)))
      .add("id", id)
      .add("ok", false)
      .add("type", "result");
}

}  // namespace adapter
