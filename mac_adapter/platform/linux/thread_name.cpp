// Naming the current thread on Linux (glibc's two-argument pthread_setname_np).
#include <pthread.h>

#include <string>

#include "mac_adapter/platform.h"

namespace adapter {

void nameCurrentThread(const char* name) {
  // The kernel keeps 15 bytes and refuses longer names outright.
  const std::string kept = std::string(name).substr(0, 15);
  ::pthread_setname_np(::pthread_self(), kept.c_str());
}

}  // namespace adapter
