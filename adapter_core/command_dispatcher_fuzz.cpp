// Fuzz target: any line gets exactly one well-formed result line, whatever the host does.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "adapter_core/command_dispatcher.h"
#include "adapter_core/fake_host_testing.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

/// A host whose behaviour follows the last byte of the input: answer, fail for the parent,
/// fail unexpectedly, or return text that cannot be encoded.
void behave(adapter::testing::FakeHost& host, int mode) {
  if (mode == 1) {
    host.fail = [] {
      throw adapter::AdapterFailure(adapter::FailureCode::commandFailed, "The command failed.");
    };
  }
  if (mode == 2) host.fail = [] { throw std::runtime_error("unexpected"); };
  const std::string text = mode == 3 ? std::string("\xc3") : std::string("ok");
  host.frontmostApp = adapter::FrontmostApp{text, std::nullopt, 1, 2};
  host.apps = {{"a", text, "/A.app", false}};
  host.icon = text;
  host.machine = text;
  host.opened = false;
}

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
  adapter::testing::FakeHost host;
  behave(host, size > 0 ? data[size - 1] % 4 : 0);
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
