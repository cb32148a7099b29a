// CommandDispatcher: one framed line in, exactly one answer line out.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "adapter_core/adapter_host.h"

namespace adapter {

/// Decodes a line, runs its command against the host and encodes the result. Holds no
/// mutable state: any number of answers may be in flight at once on any threads.
class CommandDispatcher {
 public:
  /// Receives one diagnostic text per unexpected failure; called from any thread.
  using Report = std::function<void(std::string_view)>;

  /// The fixed answer used when a result cannot be encoded: 115 bytes of JSON and a line feed.
  static constexpr std::string_view unencodableResultLine =
      "{\"error\":{\"code\":\"command_failed\",\"message\":\"The result could not be "
      "encoded.\"},\"id\":\"\",\"ok\":false,\"type\":\"result\"}\n";

  /// `host` must outlive the dispatcher.
  CommandDispatcher(AdapterHost& host, Report report) : host_(host), report_(std::move(report)) {}

  /// The answer line (ending in a line feed) for one framed line. Never throws.
  asio::awaitable<std::string> answer(std::string line) const;

  /// Either the finished answer line (ping, a rejection) or the request that needs the host.
  using Prepared = std::variant<std::string, CommandRequest>;

  /// The first half of answer(): decodes the line and answers it when no host call is
  /// needed (a ping, a rejection, a frontmost the host knows at once), so a caller can skip
  /// the coroutine for commands that never suspend.
  Prepared prepare(std::string_view line) const noexcept;

  /// The second half of answer(): runs a decoded request against the host. Never throws.
  asio::awaitable<std::string> answer(CommandRequest request) const;

  /// The answer to a line longer than AdapterProtocol::maxLineBytes. Never throws.
  std::string answerTooLong() const;

 private:
  asio::awaitable<JSONValue> result(const CommandRequest& request) const;
  asio::awaitable<JSONValue> value(const Command& command) const;
  std::string encode(const JSONValue& message, std::string_view id) const;
  asio::awaitable<JSONValue> valueOf(Command::Ping) const;
  asio::awaitable<JSONValue> valueOf(Command::Frontmost) const;
  asio::awaitable<JSONValue> valueOf(Command::ListApps) const;
  asio::awaitable<JSONValue> valueOf(Command::MachineId) const;
  asio::awaitable<JSONValue> valueOf(Command::Hide hide) const;
  asio::awaitable<JSONValue> valueOf(Command::AppIcon icon) const;
  asio::awaitable<JSONValue> valueOf(Command::OpenSettings open) const;

  AdapterHost& host_;
  Report report_;
};

}  // namespace adapter
