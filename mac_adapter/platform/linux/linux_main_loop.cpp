// LinuxMainLoop: the io_context, its owner thread and deadlines on the main thread.
#include "mac_adapter/platform/linux/linux_main_loop.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <memory>

#include "mac_adapter/platform.h"

namespace adapter {

// The work guard keeps run() waiting while nothing is queued. The constructing thread counts as
// the main one until run() records its own caller.
LinuxMainLoop::LinuxMainLoop()
    : keepRunning_(asio::make_work_guard(context_)), owner_(std::this_thread::get_id()) {}

asio::any_io_executor LinuxMainLoop::executor() { return context_.get_executor(); }

bool LinuxMainLoop::isMainThread() const { return owner_.load() == std::this_thread::get_id(); }

void LinuxMainLoop::runAt(Clock::time_point deadline, std::function<void()> action) {
  // Posting first means the timer is created and armed on the loop's thread, whichever thread
  // calls runAt. The wait handler holds the shared pointer because destroying the timer would
  // cancel the wait.
  asio::post(context_, [this, deadline, action = std::move(action)]() mutable {
    auto timer = std::make_shared<asio::steady_timer>(context_, deadline);
    timer->async_wait([timer, action = std::move(action)](std::error_code error) {
      if (!error) action();
    });
  });
}

void LinuxMainLoop::run() {
  owner_ = std::this_thread::get_id();
  context_.run();
}

void LinuxMainLoop::stop() { context_.stop(); }

std::unique_ptr<MainLoop> makePlatformMainLoop() { return std::make_unique<LinuxMainLoop>(); }

}  // namespace adapter
