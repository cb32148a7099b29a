// Adapter mode: start-up, one task per framed line, and the exits after end of input.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <functional>
#include <memory>

#include "adapter_core/adapter_host.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// The executors a host is built on: the main thread's and the shared pool's.
struct HostExecutors {
  asio::io_context::executor_type main;
  asio::any_io_executor pool;
};

/// Builds the host that answers commands.
using HostFactory = std::function<std::unique_ptr<AdapterHost>(Workspace&, HostExecutors)>;

/// Runs adapter mode on the calling (main) thread and never returns: ignores SIGPIPE,
/// writes the ready line, registers for activations, writes the frontmost application,
/// starts the reader and runs the main loop. The process exits with status 0 once every
/// framed line is answered after end of input, or five seconds after it at the latest.
[[noreturn]] void runAdapterMode(Workspace& workspace, const HostFactory& makeHost);

/// The production host factory: an AppKitHost reporting through logDiagnostic.
HostFactory appKitHostFactory();

}  // namespace adapter
