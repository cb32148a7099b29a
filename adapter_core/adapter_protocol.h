// The wire protocol: constants, failure codes, the records that travel on the wire and the message builders.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "adapter_core/json_value.h"

namespace adapter {

namespace AdapterProtocol {
/// Protocol version announced in the ready message.
inline constexpr std::int64_t version = 1;
/// Platform name announced in the ready message.
inline constexpr std::string_view os = "macos";
/// The largest command line accepted, in bytes, its line feed not counted.
inline constexpr std::int64_t maxLineBytes = 262144;
/// The id of a result that answers a line whose own id was not read.
inline constexpr std::string_view unknownCommandId = "";
}  // namespace AdapterProtocol

/// The seven wire failure codes, in declared order.
enum class FailureCode {
  lineTooLong,
  invalidJSON,
  invalidCommand,
  unknownCommand,
  invalidArguments,
  machineIdUnavailable,
  commandFailed,
};

namespace FailureCodes {
/// Every case, in declared order.
inline constexpr std::array<FailureCode, 7> allCases = {
    FailureCode::lineTooLong,      FailureCode::invalidJSON,          FailureCode::invalidCommand,
    FailureCode::unknownCommand,   FailureCode::invalidArguments,     FailureCode::machineIdUnavailable,
    FailureCode::commandFailed};
/// The wire code, e.g. "line_too_long".
std::string_view rawValue(FailureCode code);
/// The case whose wire code equals `raw` exactly, or nothing.
std::optional<FailureCode> fromRawValue(std::string_view raw);
}  // namespace FailureCodes

/// The one error type whose code and message reach the parent unchanged.
class AdapterFailure : public std::exception {
 public:
  AdapterFailure(FailureCode code, std::string message)
      : code(code), message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }
  bool operator==(const AdapterFailure& other) const {
    return code == other.code && message == other.message;
  }

  FailureCode code;
  std::string message;
};

/// The application in front; the frontmost event and the frontmost command's value.
struct FrontmostApp {
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  std::int64_t pid = 0;
  /// Milliseconds since 1970-01-01 00:00:00 UTC when the record was made.
  std::int64_t atMs = 0;

  /// Object with type "frontmost", bundleId and name (null when absent), pid and atMs.
  JSONValue json() const;
  bool operator==(const FrontmostApp&) const = default;
};

/// The outcome of hiding an application.
struct HideOutcome {
  bool hidden = false;
  bool running = false;

  /// Object with hidden and running.
  JSONValue json() const;
  bool operator==(const HideOutcome&) const = default;
};

/// One application of the listApps result.
struct InstalledApp {
  std::string bundleId;
  std::string name;
  std::string path;
  bool isBrowser = false;

  /// Object with bundleId, name, path and isBrowser.
  JSONValue json() const;
  bool operator==(const InstalledApp&) const = default;
};

/// An operating-system version triple.
struct OSVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  bool operator==(const OSVersion&) const = default;
};

namespace Messages {
/// The ready message: type "ready", protocol, os and osVersion.
JSONValue ready(std::string_view osVersion);
/// "major.minor.patch" in decimal, every part written, nothing padded.
std::string osVersionString(const OSVersion& version);
/// A success result: type "result", id, ok true and value.
JSONValue success(std::string_view id, JSONValue value);
/// A failure result: type "result", id, ok false and error {code, message}.
JSONValue failure(std::string_view id, const AdapterFailure& failure);
}  // namespace Messages

}  // namespace adapter
