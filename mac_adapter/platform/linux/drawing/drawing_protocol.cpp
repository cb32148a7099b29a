// DrawingProtocol: poll-paced reads and writes that give up at a deadline.
#include "mac_adapter/platform/linux/drawing/drawing_protocol.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace adapter::DrawingProtocol {
namespace {

/// Waits until `fd` is ready for `events` or `deadline` passes; false (with `late` set) for
/// the deadline, false for a failure.
bool ready(int fd, short events, Deadline deadline, bool& late) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      return false;
    }
    pollfd wanted{fd, events, 0};
    // A far deadline is waited for a minute at a time.
    const int polled =
        ::poll(&wanted, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return false;
    if (polled > 0) return true;
  }
}

}  // namespace

bool sendAll(int fd, std::span<const std::uint8_t> bytes, Deadline deadline, bool& late) {
  while (!bytes.empty()) {
    if (!ready(fd, POLLOUT, deadline, late)) return false;
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

bool receiveAll(int fd, std::span<std::uint8_t> out, Deadline deadline, bool& late) {
  while (!out.empty()) {
    if (!ready(fd, POLLIN, deadline, late)) return false;
    const ssize_t got = ::recv(fd, out.data(), out.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    out = out.subspan(static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace adapter::DrawingProtocol
