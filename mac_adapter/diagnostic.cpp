// logDiagnostic: one prefixed line on standard error.
#include "mac_adapter/diagnostic.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace adapter {

void logDiagnostic(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 15);
  line.append("[mac-adapter] ").append(message).push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        ::usleep(1000);
        continue;
      }
      return;  // nowhere left to tell anyone
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace adapter
