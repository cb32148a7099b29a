// The atomic swap of two directory entries on macOS: renamex_np with RENAME_SWAP.
#include <stdio.h>

#include <cerrno>

#include "mac_adapter/platform.h"

namespace adapter {

std::int32_t renameSwap(const std::string& from, const std::string& to) {
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_SWAP) == 0) return 0;
  return errno;
}

}  // namespace adapter
