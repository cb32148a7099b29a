// Per-line costs of the core: answering a ping, framing input, encoding a large listApps answer.
#include <benchmark/benchmark.h>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_core/adapter_host.h"
#include "adapter_core/adapter_protocol.h"
#include "adapter_core/command_decoder.h"
#include "adapter_core/command_dispatcher.h"
#include "adapter_core/fake_host_testing.h"
#include "adapter_core/json_value.h"
#include "adapter_core/line_splitter.h"

namespace adapter {
namespace {

constexpr std::string_view pingLine = R"({"type":"command","id":"17","command":"ping"})";

/// A host for commands that never reach it: every operation fails loudly.
testing::FakeHost unusedHost() {
  testing::FakeHost host;
  host.fail = [] { throw std::logic_error("the benchmark host was called"); };
  return host;
}

struct DispatcherFixture {
  testing::FakeHost host = unusedHost();
  CommandDispatcher dispatcher{host, [](std::string_view) {}};
};

// --- Answering one ping line -------------------------------------------------------

/// The path adapter mode takes for a ping: prepare() answers it without a coroutine.
void BM_PingPrepare(benchmark::State& state) {
  DispatcherFixture fixture;
  for (auto _ : state) {
    auto prepared = fixture.dispatcher.prepare(pingLine);
    benchmark::DoNotOptimize(prepared);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingPrepare);

/// The same answer through the awaitable answer(std::string), awaited in a loop by one
/// coroutine on an io_context: the cost of the coroutine frames per line.
void BM_PingAnswerAwaited(benchmark::State& state) {
  DispatcherFixture fixture;
  asio::io_context context(1);
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        for (auto _ : state) {
          std::string answer = co_await fixture.dispatcher.answer(std::string(pingLine));
          benchmark::DoNotOptimize(answer);
        }
      },
      asio::detached);
  context.run();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingAnswerAwaited);

/// One co_spawn per line (as a task per line would be), run to completion on the
/// io_context: the coroutine frames plus Asio's spawn and scheduling.
void BM_PingAnswerSpawnedPerLine(benchmark::State& state) {
  DispatcherFixture fixture;
  asio::io_context context(1);
  std::string answer;
  for (auto _ : state) {
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          answer = co_await fixture.dispatcher.answer(std::string(pingLine));
        },
        asio::detached);
    context.restart();
    context.run();
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingAnswerSpawnedPerLine);

// The parts of prepare(), to show where a ping's time goes.

void BM_PingPartParse(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = JSONValue::parse(pingLine);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_PingPartParse);

void BM_PingPartDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = CommandDecoder::decode(pingLine);
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_PingPartDecode);

void BM_PingPartBuildAndEncodeAnswer(benchmark::State& state) {
  const std::string id = "17";
  for (auto _ : state) {
    std::string line = Messages::success(id, JSONValue::Object{{"pong", true}}).protocolLine();
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_PingPartBuildAndEncodeAnswer);

// --- Framing throughput ------------------------------------------------------------

/// About 1 MiB of ~50-byte command lines with increasing ids, cut into 64 KiB chunks
/// (lines straddle the chunk edges as they do on a pipe).
std::vector<std::string> commandChunks() {
  constexpr std::size_t chunkBytes = 64 * 1024;
  std::string stream;
  for (std::int64_t id = 100000; stream.size() < 16 * chunkBytes; ++id) {
    stream += R"({"type":"command","id":")" + std::to_string(id) + R"(","command":"ping"})" + "\n";
  }
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at + chunkBytes <= stream.size(); at += chunkBytes) {
    chunks.push_back(stream.substr(at, chunkBytes));
  }
  return chunks;
}

void BM_FrameChunksToSink(benchmark::State& state) {
  const auto chunks = commandChunks();
  LineSplitter splitter(AdapterProtocol::maxLineBytes);
  std::size_t next = 0;
  std::int64_t lines = 0;
  for (auto _ : state) {
    splitter.feed(chunks[next], [&lines](LineSplitter::Event event) {
      benchmark::DoNotOptimize(event);
      ++lines;
    });
    next = (next + 1) % chunks.size();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunks[0].size()));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameChunksToSink);

void BM_FrameChunksToVector(benchmark::State& state) {
  const auto chunks = commandChunks();
  LineSplitter splitter(AdapterProtocol::maxLineBytes);
  std::size_t next = 0;
  std::int64_t lines = 0;
  for (auto _ : state) {
    auto events = splitter.feed(chunks[next]);
    lines += static_cast<std::int64_t>(events.size());
    benchmark::DoNotOptimize(events);
    next = (next + 1) % chunks.size();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunks[0].size()));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameChunksToVector);

// --- Encoding a 300-application listApps answer ------------------------------------

/// 300 applications shaped like a real Applications folder: vendor-style identifiers,
/// names with spaces and a few non-ASCII letters, paths under the five scan roots.
std::vector<InstalledApp> installedApps() {
  static constexpr std::string_view vendors[] = {
      "com.apple",    "com.google",    "org.mozilla", "com.microsoft", "com.jetbrains",
      "net.whatsapp", "com.tinyspeck", "io.zed",      "de.übersicht",  "com.adobe"};
  static constexpr std::string_view words[] = {"Safari",
                                               "Chrome",
                                               "Firefox Developer Edition",
                                               "Visual Studio Code",
                                               "IntelliJ IDEA",
                                               "Notes",
                                               "Calendar",
                                               "Café Manager",
                                               "Photo Booth",
                                               "Système Info",
                                               "Terminal",
                                               "Activity Monitor"};
  static constexpr std::string_view roots[] = {
      "/Applications", "/Applications/Utilities", "/System/Applications",
      "/System/Applications/Utilities", "/Users/jordan.miller/Applications"};
  std::vector<InstalledApp> apps;
  for (int i = 0; i < 300; ++i) {
    const std::string name = std::string(words[i % 12]) + " " + std::to_string(i);
    std::string id = std::string(vendors[i % 10]) + "." + std::string(words[(i * 7) % 12]);
    for (char& c : id) {
      if (c == ' ') c = '-';
    }
    id += std::to_string(i);
    apps.push_back(
        {std::move(id), name, std::string(roots[i % 5]) + "/" + name + ".app", i % 25 == 0});
  }
  return apps;
}

JSONValue listAppsAnswer(const std::vector<InstalledApp>& apps) {
  JSONValue::Array array;
  array.reserve(apps.size());
  for (const auto& app : apps) array.push_back(app.json());
  return Messages::success("42", JSONValue::Object{{"apps", std::move(array)}});
}

void BM_ListAppsEncode(benchmark::State& state) {
  const JSONValue answer = listAppsAnswer(installedApps());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string line = answer.protocolLine();
    bytes = line.size();
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["lineBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListAppsEncode);

void BM_ListAppsBuildAndEncode(benchmark::State& state) {
  const auto apps = installedApps();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string line = listAppsAnswer(apps).protocolLine();
    bytes = line.size();
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["lineBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ListAppsBuildAndEncode);

}  // namespace
}  // namespace adapter
