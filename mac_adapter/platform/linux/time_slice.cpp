// Time slices on Linux: sched_setattr's runtime for the normal scheduling class (EEVDF).
#include "mac_adapter/platform/linux/time_slice.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "mac_adapter/platform.h"

namespace adapter {
namespace {

// The kernel's struct sched_attr in its first version (48 bytes); glibc declares none, and the
// kernel's own header clashes with glibc's <sched.h>.
struct SchedulingAttributes {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;
  std::uint64_t deadline;
  std::uint64_t period;
};

}  // namespace

bool setCurrentThreadTimeSlice(std::uint64_t nanoseconds) {
  // A parent that chose another class (batch, idle, real time) keeps it.
  if (::sched_getscheduler(0) != SCHED_OTHER) return false;
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  if (nice == -1 && errno != 0) return false;
  SchedulingAttributes attributes{};
  attributes.size = sizeof attributes;
  attributes.policy = SCHED_OTHER;
  attributes.nice = nice;
  attributes.runtime = nanoseconds;
  return ::syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
}

std::optional<std::uint64_t> currentThreadTimeSlice() {
  SchedulingAttributes attributes{};
  if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0) return std::nullopt;
  return attributes.runtime;
}

void useShortTimeSlices() { (void)setCurrentThreadTimeSlice(shortestTimeSliceNanoseconds); }

}  // namespace adapter
