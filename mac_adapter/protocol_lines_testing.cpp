// Protocol lines for conversation tests: the command builders and the answer checks.
#include "mac_adapter/protocol_lines_testing.h"

#include "adapter_core/json_value.h"

namespace adapter::testing {

std::string command(const std::string& id, const std::string& name, const std::string& extra) {
  return R"({"type":"command","id":")" + id + R"(","command":")" + name + "\"" + extra + "}";
}

std::string commandLine(const std::string& id, const std::string& name,
                        const std::string& extra) {
  return command(id, name, extra) + "\n";
}

std::string pong(const std::string& id) {
  return R"({"id":")" + id + R"(","ok":true,"type":"result","value":{"pong":true}})";
}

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
  if (line.size() <= head.size() + tail.size() || line.rfind(head, 0) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string version = line.substr(head.size(), line.size() - head.size() - tail.size());
  int dots = 0;
  bool digitBefore = false;
  for (char c : version) {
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

}  // namespace adapter::testing
