// QueueMainLoop: the queue, its deadlines and the draining thread.
#include "mac_adapter/queue_main_loop_testing.h"

namespace adapter::testing {

// Other threads add work or deadlines under one lock and wake the thread in run(), which moves due
// deadlines behind the ready work and runs one function at a time. The stop flag is checked
// between functions, so work still queued then is not run.
QueueMainLoop::QueueMainLoop() : owner_(std::this_thread::get_id()) {}

asio::any_io_executor QueueMainLoop::executor() { return QueueExecutor(*this); }

bool QueueMainLoop::isMainThread() const { return owner_.load() == std::this_thread::get_id(); }

void QueueMainLoop::enqueue(std::function<void()> work) {
  {
    std::lock_guard guard(lock_);
    ready_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void QueueMainLoop::runAt(Clock::time_point deadline, std::function<void()> action) {
  {
    std::lock_guard guard(lock_);
    timed_.emplace(deadline, std::move(action));
  }
  wake_.notify_one();
}

void QueueMainLoop::run() {
  // The thread that calls run() becomes the main thread, even if another one constructed the loop.
  owner_ = std::this_thread::get_id();
  std::unique_lock guard(lock_);
  while (!stopped_) {
    while (!timed_.empty() && timed_.begin()->first <= Clock::now()) {
      ready_.push_back(std::move(timed_.begin()->second));
      timed_.erase(timed_.begin());
    }
    if (ready_.empty()) {
      if (timed_.empty()) {
        wake_.wait(guard);
      } else {
        wake_.wait_until(guard, timed_.begin()->first);
      }
      // Every wake-up rechecks the stop flag, deadlines and queue, so spurious ones do no harm.
      continue;
    }
    {
      auto work = std::move(ready_.front());
      ready_.pop_front();
      // Work may itself call enqueue(), runAt() or stop(), which would deadlock on this
      // non-recursive mutex if it were still held.
      guard.unlock();
      work();
      // Destroyed before the lock is taken again: a handler's destructor may queue work.
    }
    guard.lock();
  }
}

void QueueMainLoop::stop() {
  {
    std::lock_guard guard(lock_);
    stopped_ = true;
  }
  wake_.notify_all();
}

}  // namespace adapter::testing
