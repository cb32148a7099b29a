// LinuxMainLoop: the io_context on the process's main thread and deadlines there.
#include "mac_adapter/platform/linux/linux_main_loop.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cstdlib>
#include <memory>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform.h"

namespace adapter {

LinuxMainLoop::LinuxMainLoop() : keepRunning_(asio::make_work_guard(context_)) {}

asio::any_io_executor LinuxMainLoop::executor() { return context_.get_executor(); }

bool LinuxMainLoop::isMainThread() const { return ::gettid() == ::getpid(); }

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
  // Elsewhere the loop would run here and hang on a Mac, where work posted to the main queue
  // waits for the main thread whatever thread asks: stop before anything depends on it.
  if (!isMainThread()) {
    logDiagnostic(
        "the main loop runs only on the process's main thread, the thread that entered main "
        "(on macOS nothing else serves the main queue); run() was called on another thread");
    std::abort();
  }
  context_.run();
}

void LinuxMainLoop::stop() { context_.stop(); }

std::unique_ptr<MainLoop> makePlatformMainLoop() { return std::make_unique<LinuxMainLoop>(); }

}  // namespace adapter
