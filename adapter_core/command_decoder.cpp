// CommandDecoder: the envelope checks in their fixed order, then the command and its arguments.
#include "adapter_core/command_decoder.h"

#include <string>

#include "adapter_core/json_value.h"
#include "adapter_core/unicode_text.h"

namespace adapter {

namespace {

/// How many user-perceived characters of an unknown name its failure message quotes.
constexpr std::size_t quotedNameLength = 64;

// Copies the id into the rejection, so the result does not depend on the parsed document that the
// view came from.
CommandRejection reject(std::string_view id, FailureCode code, std::string message) {
  return {std::string(id), AdapterFailure(code, std::move(message))};
}

/// The string under `key` in `object`, or nothing when it is absent or not a string.
std::optional<std::string_view> stringMember(const JSONValue& object, std::string_view key) {
  const JSONValue* value = object[key];
  // Absent members and members of another type look the same to callers, which therefore give one
  // message for both.
  return value == nullptr ? std::nullopt : value->stringValue();
}

// Only emptiness is checked: a single space passes, and nothing is trimmed.
std::string bundleId(const JSONValue& object) {
  const std::optional<std::string_view> value = stringMember(object, "bundleId");
  if (!value || value->empty()) {
    throw AdapterFailure(FailureCode::invalidArguments, "bundleId must be a non-empty string.");
  }
  return std::string(*value);
}

std::int64_t iconSize(const JSONValue& object) {
  const JSONValue* value = object["size"];
  // An explicit null counts as absent and selects the default, unlike a null bundleId, which is
  // refused.
  if (value == nullptr || value->isNull()) return Command::defaultIconSize;
  const std::optional<std::int64_t> size = value->wholeNumberValue();
  // The optional is tested before it is read. Both bounds are inclusive, so 1 and 1024 pass while
  // 0 and 1025 reach the throw.
  if (size && *size >= 1 && *size <= Command::maxIconSize) return *size;
  throw AdapterFailure(
      FailureCode::invalidArguments,
      "size must be a whole number from 1 to " + std::to_string(Command::maxIconSize) + ".");
}

// A missing, non-string or unknown pane falls through to one failure. Its list is built from
// allCases, so a pane added there also appears in the message.
SettingsPane settingsPane(const JSONValue& object) {
  if (const auto raw = stringMember(object, "pane")) {
    if (const auto pane = SettingsPanes::fromRawValue(*raw)) return *pane;
  }
  std::string panes;
  for (const SettingsPane pane : SettingsPanes::allCases) {
    if (!panes.empty()) panes += ", ";
    panes += SettingsPanes::rawValue(pane);
  }
  throw AdapterFailure(FailureCode::invalidArguments, "pane must be one of: " + panes + ".");
}

// Names match exactly, case included. Only the arguments of the matched command are read, so
// unrelated keys cannot cause a failure. Bad arguments leave by exception, which decode turns into
// a rejection.
Command command(std::string_view name, const JSONValue& object) {
  if (name == "ping") return {Command::Ping{}};
  if (name == "frontmost") return {Command::Frontmost{}};
  if (name == "listApps") return {Command::ListApps{}};
  if (name == "machineId") return {Command::MachineId{}};
  if (name == "hide") return {Command::Hide{bundleId(object)}};
  if (name == "appIcon") {
    // The bundle id is read first, so its failure wins when both arguments are bad.
    std::string id = bundleId(object);
    return {Command::AppIcon{std::move(id), iconSize(object)}};
  }
  if (name == "openSettings") return {Command::OpenSettings{settingsPane(object)}};
  throw AdapterFailure(
      FailureCode::unknownCommand,
      "Unknown command \"" + UnicodeText::prefixGraphemes(name, quotedNameLength) + "\".");
}

}  // namespace

CommandDecoder::Result CommandDecoder::decode(std::string_view line) noexcept {
  const std::optional<JSONValue> parsed = JSONValue::parse(line);
  if (!parsed) {
    return reject(AdapterProtocol::unknownCommandId, FailureCode::invalidJSON,
                  "The line is not valid JSON.");
  }
  const JSONValue& object = *parsed;
  if (object.objectValue() == nullptr) {
    return reject(AdapterProtocol::unknownCommandId, FailureCode::invalidCommand,
                  "A command must be a JSON object.");
  }
  // Read before the type and name, so that the later rejections can carry the id back to the
  // sender.
  const std::optional<std::string_view> id = stringMember(object, "id");
  if (!id || id->empty()) {
    return reject(AdapterProtocol::unknownCommandId, FailureCode::invalidCommand,
                  "A command needs a non-empty string id.");
  }
  // An empty optional is unequal to the text, so a missing or non-string type is refused here as
  // well.
  if (stringMember(object, "type") != "command") {
    return reject(*id, FailureCode::invalidCommand, "The message type must be \"command\".");
  }
  const std::optional<std::string_view> name = stringMember(object, "command");
  // An empty name passes this check and ends as an unknown command instead.
  if (!name) {
    return reject(*id, FailureCode::invalidCommand, "A command needs a string command name.");
  }
  try {
    return CommandRequest{std::string(*id), command(*name, object)};
  } catch (const AdapterFailure& failure) {
    // Keeps the code and message chosen by the argument helper and adds only the id.
    return CommandRejection{std::string(*id), failure};
  } catch (...) {
    return reject(*id, FailureCode::commandFailed, "The command could not be read.");
  }
}

}  // namespace adapter
