// SwayIpc: the few questions and commands of sway's own IPC that its window list lacks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace adapter {

/// sway's IPC socket (SWAYSOCK). sway 1.7 ignores the foreign-toplevel protocol's
/// set_minimized and never reports a window minimised, so hiding a native window there moves
/// it to sway's scratchpad, and whether it is shown is sway's `visible`. Each call opens its
/// own connection and waits at most `answerBound` for the answer; a socket whose other end runs
/// as another user (neither this process's nor root) is not spoken to.
class SwayIpc {
 public:
  static constexpr std::chrono::milliseconds answerBound{500};
  /// Bytes of an answer read at most.
  static constexpr std::uint32_t maxAnswerBytes = 16u << 20;

  /// A window of sway's tree.
  struct View {
    std::int64_t conId = 0;
    /// A native window's app id, an Xwayland window's nothing.
    std::optional<std::string> appId;
    /// Whether it is an X client's window (through Xwayland).
    bool xwayland = false;
    /// The process sway names for the window (for an X client, its _NET_WM_PID).
    std::int64_t pid = 0;
    bool visible = false;
  };

  /// The IPC named by SWAYSOCK; null when it is unset, empty or not an absolute path.
  static std::shared_ptr<SwayIpc> fromEnvironment();
  explicit SwayIpc(std::string socketPath) : socketPath_(std::move(socketPath)) {}

  /// The windows of the tree (the scratchpad's included); nothing when sway did not answer.
  std::optional<std::vector<View>> views() const;
  /// Moves the window `conId` to the scratchpad; true when sway says it did.
  bool moveToScratchpad(std::int64_t conId) const;

 private:
  /// Sends message `type` with `payload` and returns the answer's payload.
  std::optional<std::string> exchange(std::uint32_t type, const std::string& payload) const;

  std::string socketPath_;
};

}  // namespace adapter
