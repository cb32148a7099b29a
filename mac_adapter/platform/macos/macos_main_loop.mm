// MacMainLoop: work on the main dispatch queue, deadlines by dispatch_after, the main run loop.
#include "mac_adapter/platform/macos/macos_main_loop.h"

#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "mac_adapter/platform.h"

namespace adapter {

namespace {

/// One function on its way through the main queue, dropped once the loop has stopped.
struct QueuedWork {
  std::function<void()> work;
  std::shared_ptr<std::atomic<bool>> stopped;
};

void runQueuedWork(void* context) {
  std::unique_ptr<QueuedWork> queued(static_cast<QueuedWork*>(context));
  if (queued->stopped->load()) return;
  // Work posted from the pool may make autoreleased objects; they go with the work.
  @autoreleasepool {
    queued->work();
  }
}

void wakeOnly(void*) {}

}  // namespace

asio::any_io_executor MacMainLoop::executor() { return QueueExecutor(*this); }

bool MacMainLoop::isMainThread() const { return ::pthread_main_np() != 0; }

void MacMainLoop::enqueue(std::function<void()> work) {
  ::dispatch_async_f(::dispatch_get_main_queue(), new QueuedWork{std::move(work), stopped_},
                     &runQueuedWork);
}

void MacMainLoop::runAt(Clock::time_point deadline, std::function<void()> action) {
  const auto delay = std::max(Clock::duration::zero(), deadline - Clock::now());
  const std::int64_t nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
  ::dispatch_after_f(::dispatch_time(DISPATCH_TIME_NOW, nanoseconds), ::dispatch_get_main_queue(),
                     new QueuedWork{std::move(action), stopped_}, &runQueuedWork);
}

void MacMainLoop::run() {
  // App Nap: the system may nap an application that is not in front, shows and plays nothing
  // and holds no activity, lowering its priority and firing its timers late. An adapter with
  // the prohibited activation policy is never in front and has no window, so it qualifies; a
  // nap would stretch the hide wait's 20 ms steps and delay activation events and answers.
  // The activity lasts as long as the loop runs, which is the adapter's life. It keeps idle
  // system sleep, logout and termination as they are.
  constexpr NSActivityOptions awake =
      NSActivityUserInitiatedAllowingIdleSystemSleep &
      ~(NSActivitySuddenTerminationDisabled | NSActivityAutomaticTerminationDisabled);
  NSProcessInfo* process = [NSProcessInfo processInfo];
  id activity = [process beginActivityWithOptions:awake
                                           reason:@"Answers its parent application's commands"];
  NSRunLoop* loop = [NSRunLoop mainRunLoop];
  // A run loop with no source returns at once; a port that nobody sends to keeps it waiting
  // until the main queue, a timer or AppKit has something for it.
  [loop addPort:[NSPort port] forMode:NSDefaultRunLoopMode];
  while (!stopped_->load()) {
    @autoreleasepool {
      // Returns after each batch of main-queue work, so a stop is seen at once.
      [loop runMode:NSDefaultRunLoopMode beforeDate:[NSDate distantFuture]];
    }
  }
  [process endActivity:activity];
}

void MacMainLoop::stop() {
  stopped_->store(true);
  ::dispatch_async_f(::dispatch_get_main_queue(), nullptr, &wakeOnly);
}

std::unique_ptr<MainLoop> makePlatformMainLoop() { return std::make_unique<MacMainLoop>(); }

}  // namespace adapter
