// pollUntil: an asynchronous wait that checks a condition at a fixed interval within a budget.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>

namespace adapter {

/// Evaluates `condition` at once and then after every `intervalMs` sleep until it holds
/// (true) or the nominal slept time reaches `timeoutMs` (false). Every evaluation runs on
/// `isolation` when given, else on the calling coroutine's executor; sleeps use a timer
/// and never block that executor. Elapsed time counts nominal intervals only. When the
/// calling task is cancelled during a sleep, evaluates once more and returns that.
/// `intervalMs` must be positive. `condition` is only borrowed for the call.
asio::awaitable<bool> pollUntil(std::int64_t timeoutMs, std::int64_t intervalMs,
                                std::optional<asio::any_io_executor> isolation,
                                std::function<bool()> condition);

}  // namespace adapter
