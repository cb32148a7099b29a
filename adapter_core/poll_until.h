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
/// `isolation` when given, else on the calling coroutine's executor. Sleeps use a timer on
/// the calling coroutine's executor, which must support timers (a thread pool or an
/// io_context); they block neither executor, and `isolation` needs no timer support. Elapsed time counts nominal intervals only. When the
/// calling task is cancelled during a sleep, evaluates once more and returns that.
/// `intervalMs` must be positive. `condition` is only borrowed for the call.
asio::awaitable<bool> pollUntil(std::int64_t timeoutMs, std::int64_t intervalMs,
                                std::optional<asio::any_io_executor> isolation,
                                std::function<bool()> condition);

}  // namespace adapter
