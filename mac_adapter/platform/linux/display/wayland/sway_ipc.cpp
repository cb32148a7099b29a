// SwayIpc: i3-ipc framing over sway's socket, with a deadline on every answer.
#include "mac_adapter/platform/linux/display/wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "adapter_core/json_value.h"

namespace adapter {

namespace {

// Speaks the i3-ipc protocol to sway, one connection per request. views() and moveToScratchpad()
// build a request, exchange() frames it, checks who is at the other end and reads the answer, and
// the callers parse that answer as JSON. Failures come back as nothing or false, and no state is
// kept between calls except the socket's path.
constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t runCommand = 0;
constexpr std::uint32_t getTree = 4;
// Six bytes of magic, four of payload length and four of message type: 14.
constexpr std::size_t headerBytes = sizeof magic + 8;

/// Reads or writes all of `length` bytes before `deadline`.
bool transfer(int fd, char* data, std::size_t length, bool writing,
              std::chrono::steady_clock::time_point deadline) {
  while (length > 0) {
    // Worked out anew each round, so the deadline bounds the whole transfer and not each piece:
    // with 500 ms given and 200 ms spent, the next poll waits at most 300 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd poll{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    // The count is tested before poll, which would take a negative timeout as waiting without end.
    // Less than a millisecond left rounds down to 0 and counts as expired.
    if (left.count() <= 0 || ::poll(&poll, 1, static_cast<int>(left.count())) <= 0) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE; MSG_DONTWAIT keeps the
    // call from blocking past the deadline.
    const ssize_t done = writing ? ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : ::recv(fd, data, length, MSG_DONTWAIT);
    if (done < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero from recv means the peer closed before all the bytes came.
    if (done <= 0) return false;
    data += done;
    length -= static_cast<std::size_t>(done);
  }
  return true;
}

/// Whether the peer of the connected socket `fd` runs as this process's user or as root: the
/// socket's name comes from the environment, and window commands go only to the session's own
/// compositor.
bool isOwnOrSystems(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  // For a process of user 1000, a peer of user 1000 or 0 passes and one of user 1001 does not.
  return peer.uid == ::geteuid() || peer.uid == 0;
}

// Walks the tree depth first. A node with both a pid and an id is taken as a window; other nodes
// are just walked through.
void collect(const JSONValue& node, std::vector<SwayIpc::View>& views, int depth) {
  // Bounds the recursion on a deeply nested answer; the root is at depth 0, so nodes down to depth
  // 64 are read.
  if (depth > 64) return;
  const JSONValue* pid = node["pid"];
  const JSONValue* id = node["id"];
  if (pid != nullptr && pid->intValue() && id != nullptr && id->intValue()) {
    SwayIpc::View view;
    view.conId = *id->intValue();
    if (const JSONValue* appId = node["app_id"]; appId != nullptr && appId->stringValue()) {
      view.appId = std::string(*appId->stringValue());
    }
    view.visible = node["visible"] != nullptr && node["visible"]->boolValue() == true;
    view.xwayland = node["shell"] != nullptr && node["shell"]->stringValue() == "xwayland";
    view.pid = *pid->intValue();
    views.push_back(std::move(view));
  }
  for (const char* key : {"nodes", "floating_nodes"}) {
    const JSONValue* children = node[key];
    if (children == nullptr || children->arrayValue() == nullptr) continue;
    for (const auto& child : *children->arrayValue()) collect(child, views, depth + 1);
  }
}

}  // namespace

std::shared_ptr<SwayIpc> SwayIpc::fromEnvironment() {
  const char* path = std::getenv("SWAYSOCK");
  if (path == nullptr || *path != '/') return nullptr;
  return std::make_shared<SwayIpc>(path);
}

std::optional<std::string> SwayIpc::exchange(std::uint32_t type, const std::string& payload) const {
  sockaddr_un address{};
  // The path must leave room for the terminating zero, which the zeroed address supplies. A longer
  // path is refused, as a truncated one would name another socket.
  if (socketPath_.size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + answerBound;
  std::optional<std::string> answer;
  std::string message(magic, sizeof magic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message += payload;
  char header[headerBytes];
  // The order matters: the peer is checked after connecting and before the first byte is sent.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      isOwnOrSystems(fd) && transfer(fd, message.data(), message.size(), true, deadline) &&
      transfer(fd, header, sizeof header, false, deadline) &&
      std::memcmp(header, magic, sizeof magic) == 0) {
    std::uint32_t size = 0;
    std::memcpy(&size, header + sizeof magic, 4);
    // Checked before the buffer is allocated, so a stated length above 16 MiB costs no memory.
    if (size <= maxAnswerBytes) {
      std::string body(size, '\0');
      // An empty body transfers at once and yields an empty string, which differs from no answer.
      if (transfer(fd, body.data(), body.size(), false, deadline)) answer = std::move(body);
    }
  }
  ::close(fd);
  return answer;
}

std::optional<std::vector<SwayIpc::View>> SwayIpc::views() const {
  const auto tree = exchange(getTree, "");
  if (!tree) return std::nullopt;
  const auto root = JSONValue::parse(*tree);
  if (!root) return std::nullopt;
  std::vector<View> views;
  collect(*root, views, 0);
  return views;
}

bool SwayIpc::moveToScratchpad(std::int64_t conId) const {
  // The window is named by sway's own number for it: nothing of a window's text reaches the
  // command.
  const auto answer =
      exchange(runCommand, "[con_id=" + std::to_string(conId) + "] move scratchpad");
  if (!answer) return false;
  const auto results = JSONValue::parse(*answer);
  // The answer to a command is an array with one result per command; a single one was sent, so the
  // first tells the outcome.
  if (!results || results->arrayValue() == nullptr || results->arrayValue()->empty()) return false;
  const JSONValue* success = results->arrayValue()->front()["success"];
  return success != nullptr && success->boolValue() == true;
}

}  // namespace adapter
