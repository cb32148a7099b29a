// Fuzz target: decoding any bytes yields exactly one request or rejection, well formed, without
// throwing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "adapter_core/command_decoder.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  // decode is noexcept: an escaping exception terminates the run.
  const adapter::CommandDecoder::Result result = adapter::CommandDecoder::decode(line);
  check(!result.valueless_by_exception());
  if (const auto* request = std::get_if<adapter::CommandRequest>(&result)) {
    check(!request->id.empty());
    return 0;
  }
  const auto& rejection = std::get<adapter::CommandRejection>(result);
  const std::string& message = rejection.failure.message;
  check(!message.empty() && message.back() == '.');
  return 0;
}
