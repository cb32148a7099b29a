// The atomic swap of two directory entries on Linux (renameat2 with RENAME_EXCHANGE), and
// whether two paths name one of them.
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include "mac_adapter/platform.h"

namespace adapter {

std::int32_t renameSwap(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) return 0;
  return errno;
}

bool namesSameFile(const std::string& from, const std::string& to) {
  struct stat first {};
  struct stat second {};
  return ::lstat(from.c_str(), &first) == 0 && ::lstat(to.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace adapter
