// Secondary threads on Linux: the Mac's stack size as the process's default.
#include <pthread.h>

#include "mac_adapter/platform.h"
#include "mac_adapter/platform/linux/sanitizer_build.h"

namespace adapter {

void useSecondaryThreadStackSize() {
  // glibc carves a thread's static TLS out of its stack, and ThreadSanitizer keeps its whole
  // per-thread state there (more than 512 KiB): with a Mac's size no thread could start. The
  // rule is kept by every other build.
  if constexpr (threadSanitizerBuild) return;
  // glibc gives new threads the soft stack limit (8 MiB here), sixteen times a Mac's. The
  // process's default attributes reach every pthread_create without attributes, which is how
  // std::thread and Asio's pool start theirs.
  pthread_attr_t attributes;
  if (::pthread_getattr_default_np(&attributes) != 0) return;
  if (::pthread_attr_setstacksize(&attributes, secondaryThreadStackBytes) == 0) {
    ::pthread_setattr_default_np(&attributes);
  }
  ::pthread_attr_destroy(&attributes);
}

}  // namespace adapter
