// ProgramReaper: one thread that reaps every program the adapter starts and leaves running.
#pragma once

#include <sys/types.h>

#include <functional>

namespace adapter::ProgramReaper {

/// Reaps `pid`, a child of this process that nothing else waits for, when it ends, then calls
/// `ended` (when given) on the reaper thread. One thread, started by the first call, watches
/// every such child, however many run and however long they live. Safe from any thread.
void reapWhenEnded(pid_t pid, std::function<void()> ended);

}  // namespace adapter::ProgramReaper
