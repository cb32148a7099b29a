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
#include <optional>
#include <vector>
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
  // Started after the ready line, so that thread start-up does not delay it.
  std::optional<asio::thread_pool> pool;
  LineWriter output;
  std::unique_ptr<AdapterHost> host;
  std::unique_ptr<CommandDispatcher> dispatcher;
  DispatchGroup inFlight;
  std::shared_ptr<void> activationObserver;
};

/// The most lines one pool task answers: enough to write a busy parent's commands in one
/// go, few enough that one thread does not answer a whole flood alone.
constexpr std::size_t maxLinesPerTask = 64;

asio::awaitable<void> answerAndWrite(AdapterProcess& process, CommandRequest request) {
  std::string line = co_await process.dispatcher->answer(std::move(request));
  process.output.write(std::string_view(line));
  process.inFlight.leave();
}

/// Answers framed lines on the pool. Commands that never suspend (ping, rejections, an
/// over-long line) are answered at once and their lines leave together in one write;
/// every other command gets a coroutine of its own that writes its line when done, so a
/// slow command never holds up the others.
void answerLines(AdapterProcess& process, std::vector<LineSplitter::Event> events) {
  std::string ready;
  std::int64_t answered = 0;
  for (auto& event : events) {
    if (event.kind == LineSplitter::Event::Kind::tooLong) {
      ready += process.dispatcher->answerTooLong();
      ++answered;
      continue;
    }
    auto prepared = process.dispatcher->prepare(event.bytes);
    if (auto* line = std::get_if<std::string>(&prepared)) {
      ready += *line;
      ++answered;
      continue;
    }
    asio::co_spawn(*process.pool,
                   answerAndWrite(process, std::move(std::get<CommandRequest>(prepared))),
                   asio::detached);
  }
  if (answered == 0) return;
  process.output.write(std::string_view(ready));
  process.inFlight.leave(answered);
}

/// Collects the lines framed from one read on the reader thread and hands them to the pool
/// as one task (or several, past maxLinesPerTask). Each line is counted in flight the
/// moment it is framed.
class LineBatcher {
 public:
  explicit LineBatcher(AdapterProcess& process) : process_(process) {}

  void add(LineSplitter::Event event) {
    process_.inFlight.enter();
    batch_.push_back(std::move(event));
    if (batch_.size() >= maxLinesPerTask) flush();
  }

  void flush() {
    if (batch_.empty()) return;
    asio::post(*process_.pool, [&process = process_, events = std::move(batch_)]() mutable {
      answerLines(process, std::move(events));
    });
    batch_.clear();
  }

 private:
  AdapterProcess& process_;
  std::vector<LineSplitter::Event> batch_;
};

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
  workspace.setActivationPolicyProhibited();
  process.output.write(
      Messages::ready(Messages::osVersionString(workspace.operatingSystemVersion())));

  // More threads than cores: an application scan holds its thread while it reads the disk.
  process.pool.emplace(std::max(4u, std::thread::hardware_concurrency()));
  auto pool = process.pool->get_executor();
  process.host = makeHost(workspace, HostExecutors{process.main.get_executor(), pool});
  process.dispatcher = std::make_unique<CommandDispatcher>(*process.host, logDiagnostic);

  // The observer body and the start-up event both describe an application the same way.
  AppKitHost describer(workspace, process.main.get_executor(), pool, logDiagnostic);
  auto write = [&process](const JSONValue& message) { process.output.write(message); };
  process.activationObserver = workspace.addActivationObserver(
      process.main.get_executor(), [describer, write](const ActivationNotification& notification) {
        describer.handleActivation(notification, write);
      });
  if (RunningApplicationRef app = workspace.frontmostApplication()) {
    process.output.write(makeFrontmostApp(*app).json());
  }

  auto batcher = std::make_shared<LineBatcher>(process);
  StdinReader::start(
      [batcher](LineSplitter::Event event) { batcher->add(std::move(event)); },
      [&process] { onEndOfInput(process); }, [batcher] { batcher->flush(); });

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
