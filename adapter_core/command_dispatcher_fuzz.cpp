// Fuzz target: any line gets exactly one well-formed result line, whatever the host does.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "adapter_core/command_dispatcher.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

/// A host whose behaviour follows the last byte of the input: answer, fail for the parent,
/// fail unexpectedly, or return text that cannot be encoded.
class FuzzHost : public adapter::AdapterHost {
 public:
  int mode = 0;

  asio::awaitable<std::optional<adapter::FrontmostApp>> frontmost() override {
    behave();
    co_return adapter::FrontmostApp{text(), std::nullopt, 1, 2};
  }
  asio::awaitable<adapter::HideOutcome> hide(std::string) override {
    behave();
    co_return adapter::HideOutcome{true, true};
  }
  asio::awaitable<std::vector<adapter::InstalledApp>> listApps() override {
    behave();
    co_return std::vector<adapter::InstalledApp>{{"a", text(), "/A.app", false}};
  }
  asio::awaitable<std::optional<std::string>> appIcon(std::string, std::int64_t) override {
    behave();
    co_return text();
  }
  asio::awaitable<std::string> machineId() override {
    behave();
    co_return text();
  }
  asio::awaitable<bool> openSettings(adapter::SettingsPane) override {
    behave();
    co_return false;
  }

 private:
  void behave() const {
    if (mode == 1) {
      throw adapter::AdapterFailure(adapter::FailureCode::commandFailed, "The command failed.");
    }
    if (mode == 2) throw std::runtime_error("unexpected");
  }
  std::string text() const { return mode == 3 ? std::string("\xc3") : std::string("ok"); }
};

void checkLine(const std::string& line) {
  check(!line.empty() && line.back() == '\n');
  check(line.find('\n') == line.size() - 1);
  auto value = adapter::JSONValue::parse(line);
  check(value && value->objectValue() != nullptr);
  check((*value)["type"] && *(*value)["type"] == adapter::JSONValue("result"));
  check((*value)["id"] && (*value)["id"]->stringValue().has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzHost host;
  if (size > 0) host.mode = data[size - 1] % 4;
  adapter::CommandDispatcher dispatcher(host, [](std::string_view) {});
  const std::string line(reinterpret_cast<const char*>(data), size);

  asio::io_context io;
  std::string answer;
  int answers = 0;
  asio::co_spawn(io, dispatcher.answer(line), [&](std::exception_ptr error, std::string result) {
    check(!error);
    answer = std::move(result);
    ++answers;
  });
  io.run();
  check(answers == 1);
  checkLine(answer);
  return 0;
}
