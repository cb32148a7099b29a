// Adapter mode: the process-wide writer, dispatcher and in-flight group, and the main loop.
#include "mac_adapter/adapter_mode.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "adapter_core/command_dispatcher.h"
#include "mac_adapter/diagnostic.h"
#include "mac_adapter/dispatch_group.h"
#include "mac_adapter/frontmost_record.h"
#include "mac_adapter/line_writer.h"
#include "mac_adapter/platform.h"
#include "mac_adapter/stdin_reader.h"

namespace adapter {

namespace {

constexpr auto endOfInputGrace = std::chrono::seconds(5);
// Two, so that one application list does not wait for another on a machine of two cores.
constexpr int backgroundThreads = 2;
// Pool threads from the start: enough for the answers that never suspend (ping, rejections).
// The rest start with the first command that does, so that an adapter that is only pinged
// does not pay for them.
constexpr unsigned initialPoolThreads = 2;
// Room in the pipe to the parent for a listing of thousands of applications (half a megabyte
// for 4,000): the answers after it are not held up while the parent reads it. Linux lets any
// user have 1 MiB.
constexpr std::size_t outputPipeBytes = 1024 * 1024;

/// Everything adapter mode shares between threads. Created once and never destroyed:
/// the process ends with _exit while other threads still use it.
struct AdapterProcess {
  AdapterProcess(MainLoop& mainLoop, int wire) : main(mainLoop), output(wire) {}

  MainLoop& main;
  // Started after the ready line, so that thread start-up does not delay it; grown by
  // startAllThreads.
  std::optional<asio::thread_pool> pool;
  // Long listing work: threads of lower priority than the pool's, started by startAllThreads.
  asio::io_context background;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> backgroundWork;
  std::once_flag allThreadsStarted;
  std::once_flag exitDeadlineStarted;
  LineWriter output;
  HostSetup host;
  std::unique_ptr<CommandDispatcher> dispatcher;
  DispatchGroup inFlight;
  std::shared_ptr<void> activationObserver;
  /// Whether the start-up event (the application in front at start) has been written, or
  /// an activation that came first stood in for it. Main thread only.
  bool startUpWritten = false;
  /// What the start-up event said (pid, bundle identifier, name) until the next activation:
  /// an activation of the same application right after it tells nothing new.
  std::optional<std::tuple<std::int32_t, std::optional<std::string>, std::optional<std::string>>>
      startUpFront;
};

/// How long the start-up event waits for the naming of the application in front.
constexpr std::chrono::milliseconds startUpNamingWait{1000};

/// The most answers the reader collects for one write: enough to answer a busy parent's
/// commands in one go, few enough that the first of a flood do not wait for the last.
constexpr std::int64_t maxLinesPerWrite = 64;

/// How often the reader, waiting for room to queue its answers, looks whether the parent has
/// closed its standard input.
constexpr auto hangUpCheckInterval = std::chrono::milliseconds(100);

void startExitDeadline(AdapterProcess& process);

/// Whether the writing end of `fd` (a pipe or socket) has been closed, unread input perhaps
/// still in it.
bool inputHungUp(int fd) {
  // POLLHUP asked for, although Linux reports it unasked: a Mac's poll reports it only then.
  pollfd input{fd, POLLHUP, 0};
  return ::poll(&input, 1, 0) > 0 && (input.revents & POLLHUP) != 0;
}

/// The pool's other threads and the background threads, once: before the first command
/// that suspends, which may wait for them.
void startAllThreads(AdapterProcess& process) {
  std::call_once(process.allThreadsStarted, [&process] {
    // More threads than cores: an application scan holds its thread while it reads the disk.
    const unsigned poolThreads = std::max(4u, std::thread::hardware_concurrency());
    for (unsigned i = initialPoolThreads; i < poolThreads; ++i) {
      std::thread([&process] {
        nameCurrentThread("pool");
        process.pool->attach();
      }).detach();
    }
    for (int i = 0; i < backgroundThreads; ++i) {
      std::thread([&process] {
        nameCurrentThread("background");
        lowerCurrentThreadPriority();
        process.background.run();
      }).detach();
    }
  });
}

asio::awaitable<void> answerAndWrite(AdapterProcess& process, CommandRequest request) {
  std::string line = co_await process.dispatcher->answer(std::move(request));
  process.output.write(std::move(line));
  process.inFlight.leave();
}

/// Answers the lines framed from one read on the reader thread itself where the answer is
/// known at once (ping, rejections, an over-long line, a frontmost the host knows without
/// asking another thread): those leave together in one write, with no thread woken on the
/// way. Every other command gets a coroutine of its own on the pool that writes its line
/// when done, so a slow command never holds up the others. Each line is counted in flight
/// the moment it is framed.
class LineBatcher {
 public:
  explicit LineBatcher(AdapterProcess& process) : process_(process) {}

  void add(LineSplitter::Event event) {
    process_.inFlight.enter();
    if (event.kind == LineSplitter::Event::Kind::tooLong) {
      answered(process_.dispatcher->answerTooLong());
      return;
    }
    auto prepared = process_.dispatcher->prepare(event.bytes);
    if (auto* line = std::get_if<std::string>(&prepared)) {
      answered(*line);
      return;
    }
    startAllThreads(process_);
    asio::co_spawn(*process_.pool,
                   answerAndWrite(process_, std::move(std::get<CommandRequest>(prepared))),
                   asio::detached);
  }

  /// Writes the answers collected so far. Never waits on the parent's reading: while the
  /// writer's queue is full it waits for room, and a parent that closes its standard input
  /// meanwhile starts the deadline after end of input, which the reader would otherwise not
  /// reach before the parent read.
  void flush() {
    if (count_ == 0) return;
    while (!process_.output.writeWithoutBlocking(answers_, hangUpCheckInterval)) {
      if (inputHungUp(STDIN_FILENO)) startExitDeadline(process_);
    }
    process_.inFlight.leave(count_);
    answers_.clear();
    count_ = 0;
  }

 private:
  void answered(std::string_view line) {
    answers_ += line;
    if (++count_ >= maxLinesPerWrite) flush();
  }

  AdapterProcess& process_;
  std::string answers_;
  std::int64_t count_ = 0;
};

/// Ends the process endOfInputGrace from now, once: what is unanswered by then is abandoned.
void startExitDeadline(AdapterProcess& process) {
  std::call_once(process.exitDeadlineStarted, [&process] {
    const auto deadline = std::chrono::steady_clock::now() + endOfInputGrace;
    // The deadline keeps a thread of its own: behind a backlog of main-thread work (icons
    // are drawn there) a deadline on the main loop would fire late, or never.
    std::thread([&process, deadline] {
      nameCurrentThread("exit-deadline");
      std::this_thread::sleep_until(deadline);
      process.output.exitProcess(0);
    }).detach();
  });
}

void onEndOfInput(AdapterProcess& process) {
  process.inFlight.notify(process.main.executor(), [&process] { process.output.exitProcess(0); });
  startExitDeadline(process);
}

}  // namespace

void runAdapterMode(MainLoop& mainLoop, Workspace& workspace, const HostFactory& makeHost) {
  std::signal(SIGPIPE, SIG_IGN);
  const int wire = LineWriter::takeStandardOutput();
  widenOutputPipe(wire, outputPipeBytes);
  auto& process = *new AdapterProcess(mainLoop, wire);
  workspace.setActivationPolicyProhibited();
  process.output.write(
      Messages::ready(Messages::osVersionString(workspace.operatingSystemVersion())));

  process.pool.emplace(initialPoolThreads);
  process.backgroundWork.emplace(process.background.get_executor());
  process.host = makeHost(workspace, HostExecutors{mainLoop, process.pool->get_executor(),
                                                   process.background.get_executor()});
  process.dispatcher = std::make_unique<CommandDispatcher>(*process.host.host, logDiagnostic);

  auto write = [&process](const JSONValue& message) { process.output.write(message); };
  process.activationObserver = workspace.addActivationObserver(
      mainLoop.executor(), [&process, write](const ActivationNotification& notification) {
        // An activation before the start-up event names the application in front by then.
        process.startUpWritten = true;
        if (auto said = std::exchange(process.startUpFront, std::nullopt)) {
          const auto& app = notification.application;
          if (app && *said == std::tuple{app->processIdentifier(), app->bundleIdentifier(),
                                         app->localizedName()}) {
            return;
          }
        }
        process.host.onActivation(notification, write);
      });
  // The start-up event names the application in front once, rightly: while its naming is
  // worked out elsewhere it waits (the main loop serving commands meanwhile), up to a second.
  auto writeStartUp = [&process](const RunningApplicationRef& app) {
    if (process.startUpWritten) return;
    process.startUpWritten = true;
    if (!app) return;
    process.startUpFront.emplace(app->processIdentifier(), app->bundleIdentifier(),
                                 app->localizedName());
    process.output.write(makeFrontmostApp(*app).json());
  };
  if (RunningApplicationRef app = workspace.frontmostApplication()) {
    if (workspace.frontmostApplicationNamePending()) {
      // In flight until written: end of input does not end the process before it.
      process.inFlight.enter();
      workspace.whenFrontmostApplicationNamed(std::chrono::steady_clock::now() + startUpNamingWait,
                                              [&process, &workspace, writeStartUp] {
                                                writeStartUp(workspace.frontmostApplication());
                                                process.inFlight.leave();
                                              });
    } else {
      writeStartUp(app);
    }
  }

  auto batcher = std::make_shared<LineBatcher>(process);
  StdinReader::start([batcher](LineSplitter::Event event) { batcher->add(std::move(event)); },
                     [&process] { onEndOfInput(process); }, [batcher] { batcher->flush(); });

  mainLoop.run();
  process.output.exitProcess(0);
}

}  // namespace adapter
