// Lowering the current thread's priority on macOS: the utility quality-of-service class.
#include <pthread.h>

#include "mac_adapter/platform.h"

namespace adapter {

void lowerCurrentThreadPriority() {
  // Utility is the class for long work whose progress the user does not wait on frame by
  // frame; commands keep the class of the threads that answer them.
  ::pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
}

}  // namespace adapter
