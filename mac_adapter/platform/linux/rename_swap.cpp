// The atomic swap of two directory entries on Linux: renameat2 with RENAME_EXCHANGE.
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

#include "mac_adapter/platform.h"

namespace adapter {

std::int32_t renameSwap(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) return 0;
  return errno;
}

}  // namespace adapter
