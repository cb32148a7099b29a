// Time slices on macOS: the scheduler favours the threads that answer by their quality of
// service already (lowerCurrentThreadPriority gives listing work the utility class).
#include "mac_adapter/platform.h"

namespace adapter {

void useShortTimeSlices() {}

}  // namespace adapter
