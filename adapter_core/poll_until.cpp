// pollUntil: checks a condition on its executor between timer sleeps until it holds or time is up.
#include "adapter_core/poll_until.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <system_error>

namespace adapter {

namespace {

asio::awaitable<bool> evaluate(const std::function<bool()>& condition) { co_return condition(); }

/// One evaluation of `condition`, on `isolation` when given. A cancellation of the caller
/// does not reach it: the look always happens.
asio::awaitable<bool> check(const std::optional<asio::any_io_executor>& isolation,
                            const std::function<bool()>& condition) {
  if (!isolation) co_return condition();
  co_return co_await asio::co_spawn(
      *isolation, evaluate(condition),
      asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
}

}  // namespace

asio::awaitable<bool> pollUntil(std::int64_t timeoutMs, std::int64_t intervalMs,
                                std::optional<asio::any_io_executor> isolation,
                                std::function<bool()> condition) {
  // The sleeps run on the caller's executor, so the isolation executor needs no timer
  // support (a platform's main queue has none) and stays free between the checks.
  // Cancellation is handled here rather than thrown: it cuts the budget short but always
  // leaves one last look.
  co_await asio::this_coro::throw_if_cancelled(false);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::int64_t elapsed = 0;
  while (true) {
    if (co_await check(isolation, condition)) co_return true;
    if (elapsed >= timeoutMs) co_return false;
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
      co_return co_await check(isolation, condition);
    timer.expires_after(std::chrono::milliseconds(intervalMs));
    std::error_code error;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return co_await check(isolation, condition);
    elapsed += intervalMs;
  }
}

}  // namespace adapter
