// readSmallFile: a bounded, non-blocking read of a whole regular file.
#include "mac_adapter/platform/linux/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace adapter {

// Reads a regular file whole through one descriptor, or gives nothing on failure. The type is
// checked on the open descriptor, so it is that of the very file being read.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  struct stat info {};
  bool failed = fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
  // Counts the bytes read rather than trusting st_size, which is 0 for /proc entries, and stops at
  // most one buffer past the limit.
  while (!failed && text.size() <= limit) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  if (failed || text.size() > limit) return std::nullopt;
  return text;
}

}  // namespace adapter
