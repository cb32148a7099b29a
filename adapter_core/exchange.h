// Exchange: the platform-neutral rules of the one-shot mode that swaps two bundle contents directories.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace adapter::Exchange {

/// The mode word.
inline constexpr std::string_view modeArgument = "exchange";
/// The exit status after a usage error.
inline constexpr std::int32_t usageExitStatus = 64;

/// A validated request: two different absolute <name>.app/Contents paths.
struct Request {
  std::string from;
  std::string to;
  bool operator==(const Request&) const = default;
};

/// A usage error with its one-line message.
struct UsageError {
  std::string message;
  bool operator==(const UsageError&) const = default;
};

/// The outcome of a swap.
struct Answer {
  /// Empty for "exchanged"; the reason word for a refusal.
  std::optional<std::string> refusedReason;

  static Answer exchanged() { return {}; }
  static Answer refused(std::string reason) { return {std::move(reason)}; }
  bool isExchanged() const { return !refusedReason.has_value(); }
  /// "exchanged" or "refused {reason}", without a line terminator.
  std::string line() const;
  bool operator==(const Answer&) const = default;
};

/// Swaps two paths; returns 0 or the errno value of the failed call.
using Swap = std::function<std::int32_t(const std::string& from, const std::string& to)>;

/// Whether two paths name one directory entry's file (the same device and inode), whatever
/// their text says.
using SameDirectory = std::function<bool(const std::string& from, const std::string& to)>;

/// Nothing when the command line (program path first) does not select exchange mode;
/// else the request or the usage error.
std::optional<std::variant<Request, UsageError>> request(const std::vector<std::string>& arguments);

/// Whether `path` is an absolute <name>.app/Contents path with no empty, "." or ".." piece.
bool isBundleContents(std::string_view path);

/// Calls `swap` once with from and to; exchanged for 0, else refused with reason(errno).
Answer perform(const Request& request, const Swap& swap);

/// As `perform`, but when `sameDirectory` finds that the two paths name one directory under
/// different text (a path through a symbolic link, letter case on a file system that ignores
/// it), the answer is the refusal of an invalid argument ("einval") and nothing is swapped: a
/// swap of a directory with itself would be reported as done with nothing moved.
Answer perform(const Request& request, const Swap& swap, const SameDirectory& sameDirectory);

/// The errno names of the reason table, keyed by this platform's errno values.
const std::map<std::int32_t, std::string>& errnoNames();

/// The reason word of an errno value: its table name, else "errno_{n}".
std::string reason(std::int32_t errnoValue);

}  // namespace adapter::Exchange
