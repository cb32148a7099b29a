// Adapter mode: the process-wide writer, dispatcher and in-flight group, and the main loop.
#include "mac_adapter/adapter_mode.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include "adapter_core/command_dispatcher.h"
#include "mac_adapter/appkit_host.h"
#include "mac_adapter/diagnostic.h"
#include "mac_adapter/dispatch_group.h"
#include "mac_adapter/line_writer.h"
#include "mac_adapter/stdin_reader.h"

namespace adapter {

namespace {

constexpr auto endOfInputGrace = std::chrono::seconds(5);

/// Everything adapter mode shares between threads. Created once and never destroyed:
/// the process ends with _exit while other threads still use it.
struct AdapterProcess {
  asio::io_context main{1};
  // More threads than cores: an application scan holds its thread while it reads the disk.
  asio::thread_pool pool{std::max(4u, std::thread::hardware_concurrency())};
  LineWriter output;
  std::unique_ptr<AdapterHost> host;
  std::unique_ptr<CommandDispatcher> dispatcher;
  DispatchGroup inFlight;
  std::shared_ptr<void> activationObserver;
};

asio::awaitable<void> answerAndWrite(AdapterProcess& process, CommandRequest request) {
  std::string line = co_await process.dispatcher->answer(std::move(request));
  process.output.write(std::string_view(line));
  process.inFlight.leave();
}

/// Answers one framed line on the pool. Commands that never suspend are answered without
/// a coroutine; the rest get one.
void startTask(AdapterProcess& process, LineSplitter::Event event) {
  process.inFlight.enter();
  asio::post(process.pool, [&process, event = std::move(event)]() mutable {
    if (event.kind == LineSplitter::Event::Kind::tooLong) {
      process.output.write(std::string_view(process.dispatcher->answerTooLong()));
      process.inFlight.leave();
      return;
    }
    auto prepared = process.dispatcher->prepare(event.bytes);
    if (auto* line = std::get_if<std::string>(&prepared)) {
      process.output.write(std::string_view(*line));
      process.inFlight.leave();
      return;
    }
    asio::co_spawn(process.pool,
                   answerAndWrite(process, std::move(std::get<CommandRequest>(prepared))),
                   asio::detached);
  });
}

void onEndOfInput(AdapterProcess& process) {
  const auto deadline = std::chrono::steady_clock::now() + endOfInputGrace;
  process.inFlight.notify(process.main.get_executor(),
                          [&process] { process.output.exitProcess(0); });
  asio::post(process.main, [&process, deadline] {
    auto timer = std::make_shared<asio::steady_timer>(process.main, deadline);
    timer->async_wait([&process, timer](std::error_code) {
      if (!process.main.get_executor().running_in_this_thread()) std::abort();
      process.output.exitProcess(0);
    });
  });
}

}  // namespace

void runAdapterMode(Workspace& workspace, const HostFactory& makeHost) {
  std::signal(SIGPIPE, SIG_IGN);
  auto& process = *new AdapterProcess();
  process.host =
      makeHost(workspace, HostExecutors{process.main.get_executor(), process.pool.get_executor()});
  process.dispatcher = std::make_unique<CommandDispatcher>(*process.host, logDiagnostic);

  workspace.setActivationPolicyProhibited();
  process.output.write(
      Messages::ready(Messages::osVersionString(workspace.operatingSystemVersion())));

  // The observer body and the start-up event both describe an application the same way.
  AppKitHost describer(workspace, process.main.get_executor(), process.pool.get_executor(),
                       logDiagnostic);
  auto write = [&process](const JSONValue& message) { process.output.write(message); };
  process.activationObserver = workspace.addActivationObserver(
      process.main.get_executor(), [describer, write](const ActivationNotification& notification) {
        describer.handleActivation(notification, write);
      });
  if (RunningApplicationRef app = workspace.frontmostApplication()) {
    process.output.write(makeFrontmostApp(*app).json());
  }

  StdinReader::start(
      [&process](LineSplitter::Event event) { startTask(process, std::move(event)); },
      [&process] { onEndOfInput(process); });

  auto keepRunning = asio::make_work_guard(process.main);
  process.main.run();
  process.output.exitProcess(0);
}

HostFactory appKitHostFactory() {
  return [](Workspace& workspace, HostExecutors executors) -> std::unique_ptr<AdapterHost> {
    return std::make_unique<AppKitHost>(workspace, executors.main, executors.pool, logDiagnostic);
  };
}

}  // namespace adapter
