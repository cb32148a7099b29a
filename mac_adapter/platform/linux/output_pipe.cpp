// Widening the pipe standard output writes to, on Linux (F_SETPIPE_SZ).
#include <fcntl.h>

#include "mac_adapter/platform.h"

namespace adapter {

void widenOutputPipe(int fd, std::size_t bytes) {
  // Not a pipe, or more than this user may have: the pipe keeps its size, which is no fault.
  (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
}

}  // namespace adapter
