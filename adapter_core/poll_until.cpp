// pollUntil: checks a condition on its executor between timer sleeps until it holds or time is up.
#include "adapter_core/poll_until.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

namespace adapter {

namespace {

asio::awaitable<bool> pollHere(std::int64_t timeoutMs, std::int64_t intervalMs,
                               const std::function<bool()>& condition) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::int64_t elapsed = 0;
  while (true) {
    if (condition()) co_return true;
    if (elapsed >= timeoutMs) co_return false;
    timer.expires_after(std::chrono::milliseconds(intervalMs));
    auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (error) co_return condition();  // cancelled: one last look instead of the rest of the budget
    elapsed += intervalMs;
  }
}

}  // namespace

asio::awaitable<bool> pollUntil(std::int64_t timeoutMs, std::int64_t intervalMs,
                                std::optional<asio::any_io_executor> isolation,
                                std::function<bool()> condition) {
  if (!isolation) co_return co_await pollHere(timeoutMs, intervalMs, condition);
  co_return co_await asio::co_spawn(*isolation, pollHere(timeoutMs, intervalMs, condition),
                                    asio::use_awaitable);
}

}  // namespace adapter
