// Naming the current thread on macOS (the one-argument pthread_setname_np, which names only
// the calling thread).
#include <pthread.h>

#include <string>

#include "mac_adapter/platform.h"

namespace adapter {

void nameCurrentThread(const char* name) {
  // Darwin refuses names of 64 bytes or more outright instead of cutting them.
  const std::string kept = std::string(name).substr(0, 63);
  ::pthread_setname_np(kept.c_str());
}

}  // namespace adapter
