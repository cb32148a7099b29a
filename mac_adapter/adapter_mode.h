// Adapter mode: start-up, one task per framed line, and the exits after end of input.
#pragma once

#include "mac_adapter/host_factory.h"
#include "mac_adapter/main_loop.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// Runs adapter mode on the calling thread, which owns `mainLoop`, and never returns:
/// takes standard output for the protocol alone (LineWriter::takeStandardOutput: descriptor 1
/// then leads to standard error), ignores SIGPIPE, writes the ready line, registers for
/// activations, writes the frontmost application, starts the reader and runs the main loop. The
/// process exits with status 0 once every framed line is answered after end of input, or five
/// seconds after it at the latest, whatever the main thread is busy with.
[[noreturn]] void runAdapterMode(MainLoop& mainLoop, Workspace& workspace,
                                 const HostFactory& makeHost);

}  // namespace adapter
