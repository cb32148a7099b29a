// Secondary threads on macOS: the system's own default is the size the rest of the code assumes.
#include "mac_adapter/platform.h"

namespace adapter {

// A thread started without a stack size of its own gets 512 KiB from the system
// (secondaryThreadStackBytes); nothing to change.
void useSecondaryThreadStackSize() {}

}  // namespace adapter
