// Lowering the current thread's priority on Linux: a nice value of its own and the usual time
// slice.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "mac_adapter/platform.h"
#include "mac_adapter/platform/linux/time_slice.h"

namespace adapter {

namespace {

// Ten steps give the thread about a tenth of the share of a busy thread of the default value:
// it yields to the answering threads without starving when the machine is busy.
constexpr int niceSteps = 10;
constexpr int niceMost = 19;

}  // namespace

void lowerCurrentThreadPriority() {
  // On Linux the nice value belongs to each thread, named by its thread id. Raising it takes
  // no privilege; lowering it again would, so the thread stays low.
  const auto thread = static_cast<id_t>(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, thread, std::min(current + niceSteps, niceMost));
  // Long work has no use for the short slice of the threads that answer (useShortTimeSlices).
  (void)setCurrentThreadTimeSlice(0);
}

}  // namespace adapter
