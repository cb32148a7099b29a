// Protocol lines for conversation tests: the command builders, the answer checks and the
// diagnostic filter.
#include "mac_adapter/protocol_lines_testing.h"

#include <cstdint>

#include "adapter_core/json_value.h"

namespace adapter::testing {

// Joins the pieces as raw text with no JSON escaping, so `id` and `name` must already be valid
// inside a JSON string. An empty `extra` leaves just the three fixed fields.
std::string command(const std::string& id, const std::string& name, const std::string& extra) {
  return R"({"type":"command","id":")" + id + R"(","command":")" + name + "\"" + extra + "}";
}

std::string commandLine(const std::string& id, const std::string& name, const std::string& extra) {
  return command(id, name, extra) + "\n";
}

std::string pong(const std::string& id) {
  return R"({"id":")" + id + R"(","ok":true,"type":"result","value":{"pong":true}})";
}

// Keys stand in alphabetical order, as in pong(), because text compared exactly depends on their
// order.
std::string failure(const std::string& id, const std::string& code, const std::string& message) {
  return R"({"error":{"code":")" + code + R"(","message":")" + message + R"("},"id":")" + id +
         R"(","ok":false,"type":"result"})";
}

std::string idOf(const std::string& line) {
  auto value = JSONValue::parse(line);
  if (!value || !(*value)["id"]) return "<none>";
  return std::string((*value)["id"]->stringValue().value_or("<not text>"));
}

bool isReadyLine(const std::string& line) {
  const std::string head = R"({"os":"macos","osVersion":")";
  const std::string tail = R"(","protocol":1,"type":"ready"})";
  // Requiring more than both lengths leaves at least one version character, and keeps the unsigned
  // subtraction below from wrapping.
  if (line.size() <= head.size() + tail.size() || line.rfind(head, 0) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string version = line.substr(head.size(), line.size() - head.size() - tail.size());
  int dots = 0;
  bool digitBefore = false;
  for (char c : version) {
    // A dot counts only straight after a digit, so "15.1.0" passes, while "15..0" and ".1.0" fall
    // through to the final branch and fail.
    if (c == '.' && digitBefore) {
      ++dots;
      digitBefore = false;
    } else if (c >= '0' && c <= '9') {
      digitBefore = true;
    } else {
      return false;
    }
  }
  return dots == 2 && digitBefore;
}

std::string adapterDiagnostics(const std::string& err) {
  constexpr std::string_view prefix = "[mac-adapter] ";
  std::string own;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    // `end` moves past the line feed so the copied line keeps it; an unterminated last line runs
    // to the end of `err`.
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string_view line(err.data() + start, end - start);
    if (line.starts_with(prefix)) own.append(line);
    start = end;
  }
  return own;
}

std::optional<std::string> base64Decode(std::string_view text) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      // Padding may stand only in the last two positions.
      if (i + 2 < text.size()) return std::nullopt;
      continue;
    }
    const auto digit = alphabet.find(text[i]);
    if (digit == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    // Four digits of 6 bits fill 24 bits, written as three bytes, highest first; each cast keeps
    // the low 8 bits.
    if (++count % 4 == 0) {
      bytes.push_back(static_cast<char>(bits >> 16));
      bytes.push_back(static_cast<char>(bits >> 8));
      bytes.push_back(static_cast<char>(bits));
      bits = 0;
    }
  }
  // Two leftover digits hold 12 bits: one byte and 4 spare bits, which are dropped. "TQ==" gives
  // 19 * 64 + 16 = 1232, and 1232 >> 4 is 77, "M".
  if (count % 4 == 2) bytes.push_back(static_cast<char>(bits >> 4));
  // Three leftover digits hold 18 bits: two bytes and 2 spare bits, so "TWE=" gives "Ma".
  if (count % 4 == 3) {
    bytes.push_back(static_cast<char>(bits >> 10));
    bytes.push_back(static_cast<char>(bits >> 2));
  }
  return bytes;
}

}  // namespace adapter::testing
