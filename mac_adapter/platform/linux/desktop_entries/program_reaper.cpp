// ProgramReaper: a process descriptor per child, polled with a wake-up descriptor by one thread.
#include "mac_adapter/platform/linux/desktop_entries/program_reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "mac_adapter/platform.h"

namespace adapter::ProgramReaper {
namespace {

/// How often children without a process descriptor (a kernel without pidfd_open) are asked.
constexpr int pollFallbackMs = 250;

struct Child {
  pid_t pid;
  int descriptor;  // -1 when the kernel gave none
  std::function<void()> ended;
};

struct Reaper {
  std::mutex lock;
  std::vector<Child> children;
  int wake = -1;
};

Reaper& reaper() {
  static Reaper* const instance = new Reaper;  // never destroyed: its thread outlives main
  return *instance;
}

int processDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

[[noreturn]] void run(Reaper& r) {
  nameCurrentThread("program-reaper");
  std::vector<pollfd> watched;
  while (true) {
    // Without a wake-up descriptor a new child is seen only at the next round.
    bool fallback = r.wake < 0;
    watched.assign(1, pollfd{r.wake, POLLIN, 0});
    {
      std::lock_guard guard(r.lock);
      for (const Child& child : r.children) {
        if (child.descriptor >= 0) {
          watched.push_back(pollfd{child.descriptor, POLLIN, 0});
        } else {
          fallback = true;
        }
      }
    }
    if (::poll(watched.data(), watched.size(), fallback ? pollFallbackMs : -1) < 0 &&
        errno != EINTR) {
      ::usleep(pollFallbackMs * 1000);
    }
    std::uint64_t count = 0;
    while (::read(r.wake, &count, sizeof count) > 0) {
    }
    std::vector<std::function<void()>> endedNow;
    {
      std::lock_guard guard(r.lock);
      for (auto child = r.children.begin(); child != r.children.end();) {
        pid_t reaped;
        while ((reaped = ::waitpid(child->pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (reaped == 0) {
          ++child;
          continue;
        }
        if (child->descriptor >= 0) ::close(child->descriptor);
        if (child->ended) endedNow.push_back(std::move(child->ended));
        child = r.children.erase(child);
      }
    }
    for (auto& ended : endedNow) ended();
  }
}

}  // namespace

void reapWhenEnded(pid_t pid, std::function<void()> ended) {
  Reaper& r = reaper();
  static std::once_flag started;
  std::call_once(started, [&r] {
    r.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread([&r] { run(r); }).detach();
  });
  {
    std::lock_guard guard(r.lock);
    r.children.push_back(Child{pid, processDescriptor(pid), std::move(ended)});
  }
  if (r.wake >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(r.wake, &one, sizeof one);
  }
}

}  // namespace adapter::ProgramReaper
