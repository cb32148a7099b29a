// CommandDispatcher: decodes a line, runs its command on the host, encodes one answer line.
#include "adapter_core/command_dispatcher.h"

#include <exception>
#include <string>
#include <type_traits>

#include "adapter_core/command_decoder.h"

namespace adapter {

namespace {

// Turns one input line into one answer line. A line is decoded first; rejections and pings are
// answered at once, and other commands go through result, value and the matching valueOf, which
// awaits the host. Host failures become failure messages, and a fixed line stands in when an
// answer cannot be built or encoded. The handlers share the host and the report callback.
std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Used by both prepare and the Ping handler, so the two routes give the same value.
JSONValue pingValue() { return JSONValue::Object{{"pong", true}}; }

JSONValue frontmostValue(const std::optional<FrontmostApp>& app) {
  return app ? app->json() : JSONValue();
}

}  // namespace

CommandDispatcher::Prepared CommandDispatcher::prepare(std::string_view line) const noexcept {
  try {
    auto decoded = CommandDecoder::decode(line);
    if (auto* rejection = std::get_if<CommandRejection>(&decoded)) {
      return encode(Messages::failure(rejection->id, rejection->failure), rejection->id);
    }
    auto& request = std::get<CommandRequest>(decoded);
    if (std::holds_alternative<Command::Ping>(request.command.payload)) {
      return encode(Messages::success(request.id, pingValue()), request.id);
    }
    if (std::holds_alternative<Command::Frontmost>(request.command.payload)) {
      if (auto known = host_.frontmostAtOnce()) {
        return encode(Messages::success(request.id, frontmostValue(*known)), request.id);
      }
    }
    return std::move(request);
  } catch (...) {
    // Only memory exhaustion can get here; the answer must still be one line.
    return std::string(unencodableResultLine);
  }
}

asio::awaitable<std::string> CommandDispatcher::answer(std::string line) const {
  auto prepared = prepare(line);
  if (auto* done = std::get_if<std::string>(&prepared)) co_return std::move(*done);
  // The request moves into the other overload's parameter, so that coroutine owns it while the
  // host works.
  co_return co_await answer(std::move(std::get<CommandRequest>(prepared)));
}

asio::awaitable<std::string> CommandDispatcher::answer(CommandRequest request) const {
  std::exception_ptr failure;
  try {
    JSONValue message = co_await result(request);
    co_return encode(message, request.id);
  } catch (...) {
    // Holding the exception_ptr keeps the exception alive after the handler ends, so describe can
    // rethrow it below.
    failure = std::current_exception();
  }
  // result() catches everything the host throws, so only allocation failures land here.
  report_("command " + std::string(request.command.name()) + " failed: " + describe(failure));
  co_return std::string(unencodableResultLine);
}

// No line was decoded at this point, so the answer carries the unknown-command id.
std::string CommandDispatcher::answerTooLong() const {
  const AdapterFailure failure(
      FailureCode::lineTooLong,
      "A command line may be at most " + std::to_string(AdapterProtocol::maxLineBytes) + " bytes.");
  return encode(Messages::failure(AdapterProtocol::unknownCommandId, failure),
                AdapterProtocol::unknownCommandId);
}

// Takes the request by reference, which requires the caller to keep it alive until this finishes;
// answer does so by awaiting it directly.
asio::awaitable<JSONValue> CommandDispatcher::result(const CommandRequest& request) const {
  std::exception_ptr unexpected;
  try {
    // The `this->` is required: the local variable of the same name already hides the member
    // function in its own initializer.
    JSONValue value = co_await this->value(request.command);
    co_return Messages::success(request.id, std::move(value));
  } catch (const AdapterFailure& failure) {
    // An AdapterFailure reaches the client with its own code and message and is not reported.
    // Other exceptions are reported in detail below, while the client gets only a general text.
    co_return Messages::failure(request.id, failure);
  } catch (...) {
    unexpected = std::current_exception();
  }
  report_("command " + std::string(request.command.name()) + " failed: " + describe(unexpected));
  co_return Messages::failure(request.id,
                              AdapterFailure(FailureCode::commandFailed, "The command failed."));
}

asio::awaitable<JSONValue> CommandDispatcher::value(const Command& command) const {
  // Overload resolution picks the handler. Each valueOf takes its payload by value, so its
  // coroutine holds its own copy across suspension.
  return std::visit(
      [this](const auto& payload) -> asio::awaitable<JSONValue> { return valueOf(payload); },
      command.payload);
}

std::string CommandDispatcher::encode(const JSONValue& message, std::string_view id) const {
  try {
    return message.protocolLine();
  } catch (...) {
    // The report has its own try, so a throwing callback cannot prevent the fallback line from
    // being returned.
    try {
      report_("could not encode the result for \"" + std::string(id) +
              "\": " + describe(std::current_exception()));
    } catch (...) {
    }
    return std::string(unencodableResultLine);
  }
}

asio::awaitable<JSONValue> CommandDispatcher::valueOf(Command::Ping) const {
  co_return pingValue();
}

asio::awaitable<JSONValue> CommandDispatcher::valueOf(Command::Frontmost) const {
  auto app = co_await host_.frontmost();
  co_return frontmostValue(app);
}

asio::awaitable<JSONValue> CommandDispatcher::valueOf(Command::ListApps) const {
  auto apps = co_await host_.listApps();
  JSONValue::Array array;
  array.reserve(apps.size());
  for (const auto& app : apps) array.push_back(app.json());
  co_return JSONValue::Object{{"apps", std::move(array)}};
}

asio::awaitable<JSONValue> CommandDispatcher::valueOf(Command::MachineId) const {
  auto id = co_await host_.machineId();
  co_return JSONValue::Object{{"machineId", std::move(id)}};
}

asio::awaitable<JSONValue> CommandDispatcher::valueOf(Command::Hide hide) const {
  auto outcome = co_await host_.hide(std::move(hide.bundleId));
  co_return outcome.json();
}

asio::awaitable<JSONValue> CommandDispatcher::valueOf(Command::AppIcon icon) const {
  auto png = co_await host_.appIcon(std::move(icon.bundleId), icon.size);
  // A missing icon is likewise a success with a default value, not a failure.
  if (!png) co_return JSONValue();
  co_return JSONValue::Object{{"pngBase64", std::move(*png)}};
}

asio::awaitable<JSONValue> CommandDispatcher::valueOf(Command::OpenSettings open) const {
  bool opened = co_await host_.openSettings(open.pane);
  co_return JSONValue::Object{{"opened", opened}};
}

}  // namespace adapter
