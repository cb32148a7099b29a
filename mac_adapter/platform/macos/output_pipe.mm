// Widening the pipe standard output writes to, on macOS: pipes there grow by themselves.
#include "mac_adapter/platform.h"

namespace adapter {

void widenOutputPipe(int fd, std::size_t bytes) {
  (void)fd;
  (void)bytes;
}

}  // namespace adapter
