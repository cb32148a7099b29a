// The atomic swap of two directory entries on macOS (renamex_np with RENAME_SWAP), and whether
// two paths name one of them.
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "mac_adapter/platform.h"

namespace adapter {

std::int32_t renameSwap(const std::string& from, const std::string& to) {
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_SWAP) == 0) return 0;
  return errno;
}

bool namesSameFile(const std::string& from, const std::string& to) {
  struct stat first {};
  struct stat second {};
  return ::lstat(from.c_str(), &first) == 0 && ::lstat(to.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace adapter
