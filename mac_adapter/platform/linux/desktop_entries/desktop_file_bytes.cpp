// readDesktopFileBytes: a desktop file read whole, in one read where its size holds still.
#include "mac_adapter/platform/linux/desktop_entries/desktop_file_bytes.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "mac_adapter/platform/linux/foreign_paths.h"

namespace adapter {
namespace {

/// What `fd` holds, `stated` bytes by its status; nothing past `limit`.
std::optional<std::string> readAll(int fd, std::size_t stated, std::size_t limit) {
  // One byte more than stated is asked for: a read that ends at the stated size is the end.
  std::string text(stated + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > limit) return std::nullopt;
      text.resize(std::min(text.size() * 2, limit + 1));
    }
    const ssize_t read = ::read(fd, text.data() + got, text.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return std::nullopt;
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
    if (got == stated) break;
  }
  text.resize(got);
  return text;
}

}  // namespace

std::optional<std::string> readDesktopFileBytes(const std::string& path, std::size_t limit,
                                                std::optional<struct stat>* status) {
  if (status != nullptr) status->reset();
  struct stat before {};
  if (stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  // /proc and /sys files are regular files whose reading runs kernel code, and another
  // process's may hang on its own file system. Both have devices of no disk (major 0), as
  // tmpfs and overlays do: only files on those are asked their file system.
  if (major(before.st_dev) == 0) {
    struct statfs system {};
    if (statfs(path.c_str(), &system) != 0 || system.f_type == PROC_SUPER_MAGIC ||
        system.f_type == SYSFS_MAGIC) {
      return std::nullopt;
    }
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> text;
  const bool stated = fstat(fd, &info) == 0;
  // What was opened must be what was looked at, not something put in its place meanwhile.
  const bool same = stated && info.st_dev == before.st_dev && info.st_ino == before.st_ino;
  if (same && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<std::uint64_t>(info.st_size) <= limit) {
    text = readAll(fd, static_cast<std::size_t>(info.st_size), limit);
  }
  close(fd);
  if (stated && status != nullptr) *status = info;
  return text;
}

std::optional<std::string> readForeignDesktopFileBytes(ForeignPaths& paths, const std::string& path,
                                                       const std::string& lateFor,
                                                       std::size_t limit,
                                                       std::optional<struct stat>* status,
                                                       bool* late) {
  struct Reading {
    std::optional<std::string> bytes;
    std::optional<struct stat> status;
  };
  // Filled by the look-up thread, which may finish after this call gave up on it.
  const auto reading = std::make_shared<Reading>();
  const bool answered = paths.lookAtEach({lateFor}, [reading, path, limit](std::size_t) {
    reading->bytes = readDesktopFileBytes(path, limit, &reading->status);
  })[0];
  if (late != nullptr) *late = !answered;
  if (status != nullptr) *status = answered ? reading->status : std::nullopt;
  if (!answered) return std::nullopt;
  return std::move(reading->bytes);
}

}  // namespace adapter
