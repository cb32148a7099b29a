// The main thread serving tests and benchmarks that run on a second thread.
#include "mac_adapter/main_thread_testing.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace adapter::testing {

namespace {

/// What the main thread is handed, and whether it is still taking work.
struct MainThreadService {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::packaged_task<void()>> work;
  bool serving = false;
  bool bodyDone = false;
  std::thread::id thread;
};

MainThreadService& service() {
  static MainThreadService instance;
  return instance;
}

struct Body {
  std::function<int()> run;
  int result = 1;
};

void* runBody(void* context) {
  auto* body = static_cast<Body*>(context);
  body->result = body->run();
  auto& s = service();
  std::lock_guard lock(s.mutex);
  s.bodyDone = true;
  s.changed.notify_all();
  return nullptr;
}

// The tests stand where a program's main would: they get the main thread's stack size, not the
// smaller one of the threads the adapter starts.
constexpr std::size_t bodyStackBytes = 8 * 1024 * 1024;

}  // namespace

int runBesideTheMainThread(std::function<int()> run) {
  auto& s = service();
  {
    std::lock_guard lock(s.mutex);
    s.serving = true;
    s.bodyDone = false;
    s.thread = std::this_thread::get_id();
  }
  Body body{std::move(run)};
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, bodyStackBytes);
  pthread_t thread;
  const int started = ::pthread_create(&thread, &attributes, &runBody, &body);
  ::pthread_attr_destroy(&attributes);
  if (started != 0) throw std::runtime_error("the test thread could not be started");
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&] { return s.bodyDone || !s.work.empty(); });
    if (s.work.empty()) break;
    auto next = std::move(s.work.front());
    s.work.pop_front();
    lock.unlock();
    next();
    lock.lock();
  }
  s.serving = false;
  lock.unlock();
  ::pthread_join(thread, nullptr);
  return body.result;
}

std::future<void> runOnMainThread(std::function<void()> work) {
  auto& s = service();
  std::packaged_task<void()> task(std::move(work));
  auto done = task.get_future();
  std::lock_guard lock(s.mutex);
  if (!s.serving) {
    throw std::logic_error(
        "the main thread is not serving: the executable's main must run its tests through "
        "runBesideTheMainThread");
  }
  s.work.push_back(std::move(task));
  s.changed.notify_all();
  return done;
}

std::thread::id mainThreadId() {
  auto& s = service();
  std::lock_guard lock(s.mutex);
  return s.thread;
}

MainLoopOnMainThread::MainLoopOnMainThread(MainLoop& loop)
    : loop_(loop), running_(runOnMainThread([&loop] { loop.run(); })) {}

MainLoopOnMainThread::~MainLoopOnMainThread() { stop(); }

void MainLoopOnMainThread::stop() {
  if (!running_.valid()) return;
  loop_.stop();
  running_.get();
}

}  // namespace adapter::testing
