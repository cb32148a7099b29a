// HostFactory: how adapter mode gets its host and its activation-observer body.
#pragma once

#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>

#include "adapter_core/adapter_host.h"
#include "adapter_core/json_value.h"
#include "mac_adapter/main_loop.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// What a host runs on: the main loop, the shared task pool, and threads of lower priority
/// for long listing work, which gives way there to the threads that answer commands.
struct HostExecutors {
  MainLoop& main;
  asio::any_io_executor pool;
  asio::any_io_executor background;
};

/// Writes one event line to standard output.
using EventWriter = std::function<void(const JSONValue&)>;

/// The body of the activation observer, run on the main thread once per activation.
using ActivationHandler = std::function<void(const ActivationNotification&, const EventWriter&)>;

/// The host that answers commands and the observer body that reports activations.
struct HostSetup {
  std::unique_ptr<AdapterHost> host;
  ActivationHandler onActivation;
};

/// Builds the host setup on a workspace; called once, on the main thread, at start-up.
using HostFactory = std::function<HostSetup(Workspace&, HostExecutors)>;

}  // namespace adapter
