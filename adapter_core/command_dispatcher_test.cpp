// Tests of CommandDispatcher against a fake host: rejections, results, failures, ordering.
#include "adapter_core/command_dispatcher.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "adapter_core/fake_host_testing.h"

namespace adapter {
namespace {

using testing::FakeHost;

// Sends JSON command lines to a CommandDispatcher and checks the answers by their full text,
// except in the ordering test, which looks only for ids. A test sets fields on the fake host,
// passes a line through answer(), then reads back what the host recorded and what the dispatcher
// gave to its report callback. The dispatcher works on the fixture's own host, so a change made to
// the host between two calls shows in the next answer. GoogleTest builds a new fixture for each
// test, so call counts and reports start fresh.
class DispatcherTest : public ::testing::Test {
 protected:
  // Runs the coroutine to its end on a context of its own, so that a test can use it like a plain
  // call. io.run() returns once no work is left, and by then the completion handler has filled
  // out. An exception rethrown in that handler leaves through io.run() and fails the test; if
  // swallowed, it would look like an empty answer.
  std::string answer(const std::string& line) {
    asio::io_context io;
    std::string out;
    asio::co_spawn(io, dispatcher.answer(line), [&](std::exception_ptr e, std::string result) {
      if (e) std::rethrow_exception(e);
      out = std::move(result);
    });
    io.run();
    return out;
  }

  FakeHost host;
  std::vector<std::string> reports;
  // Declared after host and reports because it uses both: members are destroyed in reverse order,
  // so the dispatcher goes first.
  CommandDispatcher dispatcher{host, [this](std::string_view text) { reports.emplace_back(text); }};
};

// The lines are compared as text, so they also fix the key order, which is alphabetical at each
// level: atMs, bundleId, name, pid, type.
TEST_F(DispatcherTest, AnswersEveryCommandWithTheHostsValue) {
  host.frontmostApp = FrontmostApp{"org.demo.zed", "Zed", 42, 1700000000123};
  host.apps = {{"org.demo.a", "A", "/Applications/A.app", false},
               {"org.demo.b", "B/b", "/Applications/B.app", true}};
  host.icon = "iVBORw0KGgo=";
  // A pane that did not open is still a successful command: the answer keeps ok true and carries
  // opened false in its value.
  host.opened = false;
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {R"({"type":"command","id":"1","command":"ping"})",
       R"({"id":"1","ok":true,"type":"result","value":{"pong":true}})"},
      {R"({"type":"command","id":"2","command":"frontmost"})",
       R"({"id":"2","ok":true,"type":"result","value":{"atMs":1700000000123,"bundleId":"org.demo.zed","name":"Zed","pid":42,"type":"frontmost"}})"},
      {R"({"type":"command","id":"3","command":"listApps"})",
       R"({"id":"3","ok":true,"type":"result","value":{"apps":[{"bundleId":"org.demo.a","isBrowser":false,"name":"A","path":"/Applications/A.app"},{"bundleId":"org.demo.b","isBrowser":true,"name":"B/b","path":"/Applications/B.app"}]}})"},
      {R"({"type":"command","id":"4","command":"machineId"})",
       R"({"id":"4","ok":true,"type":"result","value":{"machineId":"UUID-1"}})"},
      {R"({"type":"command","id":"5","command":"hide","bundleId":"org.demo.zed"})",
       R"({"id":"5","ok":true,"type":"result","value":{"hidden":true,"running":true}})"},
      {R"({"type":"command","id":"6","command":"appIcon","bundleId":"org.demo.zed","size":16.0})",
       R"({"id":"6","ok":true,"type":"result","value":{"pngBase64":"iVBORw0KGgo="}})"},
      {R"({"type":"command","id":"7","command":"openSettings","pane":"notifications"})",
       R"({"id":"7","ok":true,"type":"result","value":{"opened":false}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.expected + "\n") << c.line;
  EXPECT_EQ(host.calls, 6) << "ping needs no host";
  EXPECT_EQ(host.hideArguments, std::vector<std::string>{"org.demo.zed"});
  ASSERT_EQ(host.iconArguments.size(), 1u);
  // The size was sent as 16.0 and arrives as the integer 16, so a number with a zero fraction
  // counts as whole.
  EXPECT_EQ(host.iconArguments[0], (std::pair<std::string, std::int64_t>{"org.demo.zed", 16}));
  EXPECT_EQ(host.panes, std::vector<SettingsPane>{SettingsPane::notifications});
  EXPECT_TRUE(reports.empty());
}

// Having no app or no icon is a result, not an error: ok stays true and value is null. The fake
// host starts out with neither, so nothing is set up here.
TEST_F(DispatcherTest, AbsentFrontmostAndIconAreNullSuccesses) {
  EXPECT_EQ(answer(R"({"type":"command","id":"f","command":"frontmost"})"),
            "{\"id\":\"f\",\"ok\":true,\"type\":\"result\",\"value\":null}\n");
  EXPECT_EQ(answer(R"({"type":"command","id":"i","command":"appIcon","bundleId":"x"})"),
            "{\"id\":\"i\",\"ok\":true,\"type\":\"result\",\"value\":null}\n");
  ASSERT_EQ(host.iconArguments.size(), 1u);
  // The line has no size, so the default must have been filled in before the host was asked.
  EXPECT_EQ(host.iconArguments[0].second, Command::defaultIconSize);
}

// prepare() returns either a finished answer line or a CommandRequest that is still to be carried
// out; this test covers both outcomes for the same line.
TEST_F(DispatcherTest, AFrontmostKnownAtOnceIsPreparedWithoutTheHostsCoroutine) {
  const std::string line = R"({"type":"command","id":"f","command":"frontmost"})";
  // frontmostKnown is still unset here, so there is nothing to answer with at once and the request
  // comes back.
  EXPECT_TRUE(std::holds_alternative<CommandRequest>(dispatcher.prepare(line)));
  struct Case {
    std::optional<FrontmostApp> known;
    std::string answer;
  } cases[] = {
      {std::nullopt, R"({"id":"f","ok":true,"type":"result","value":null})"},
      {FrontmostApp{"org.demo.zed", "Zed", 42, 1700000000123},
       R"({"id":"f","ok":true,"type":"result","value":{"atMs":1700000000123,"bundleId":"org.demo.zed","name":"Zed","pid":42,"type":"frontmost"}})"},
  };
  host.frontmostApp = FrontmostApp{"org.demo.other", "Other", 7, 1};  // never asked for
  for (const auto& c : cases) {
    // An empty c.known still counts as known: it says that no app is in front and gives a finished
    // null answer, where the unset field above gave a CommandRequest.
    host.frontmostKnown = c.known;
    auto prepared = dispatcher.prepare(line);
    ASSERT_TRUE(std::holds_alternative<std::string>(prepared));
    EXPECT_EQ(std::get<std::string>(prepared), c.answer + "\n");
    // answer() must take the same shortcut. If it went through the host's coroutine, the app named
    // Other with pid 7 would come back instead.
    EXPECT_EQ(answer(line), c.answer + "\n");
  }
  EXPECT_EQ(host.calls, 0);
}

// The id is echoed as soon as it can be read. The first three lines yield none and get an empty
// id; from the fourth on it comes back although the type, the command name or an argument is
// wrong. Command names are case-sensitive, so Ping is unknown, and size 1025 is one over the
// limit.
TEST_F(DispatcherTest, RejectionsNeverReachTheHost) {
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"{",
       R"({"error":{"code":"invalid_json","message":"The line is not valid JSON."},"id":"","ok":false,"type":"result"})"},
      {"[1]",
       R"({"error":{"code":"invalid_command","message":"A command must be a JSON object."},"id":"","ok":false,"type":"result"})"},
      {R"({"type":"command","command":"ping"})",
       R"({"error":{"code":"invalid_command","message":"A command needs a non-empty string id."},"id":"","ok":false,"type":"result"})"},
      {R"({"type":"result","id":"a","command":"ping"})",
       R"({"error":{"code":"invalid_command","message":"The message type must be \"command\"."},"id":"a","ok":false,"type":"result"})"},
      {R"({"type":"command","id":"b","command":"Ping"})",
       R"({"error":{"code":"unknown_command","message":"Unknown command \"Ping\"."},"id":"b","ok":false,"type":"result"})"},
      {R"({"type":"command","id":"c","command":"hide","bundleId":""})",
       R"({"error":{"code":"invalid_arguments","message":"bundleId must be a non-empty string."},"id":"c","ok":false,"type":"result"})"},
      {R"({"type":"command","id":"d","command":"appIcon","bundleId":"x","size":1025})",
       R"({"error":{"code":"invalid_arguments","message":"size must be a whole number from 1 to 1024."},"id":"d","ok":false,"type":"result"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.expected + "\n") << c.line;
  // The hide and appIcon lines matter most here: their arguments must be checked before the host
  // is called.
  EXPECT_EQ(host.calls, 0);
  EXPECT_TRUE(reports.empty());
}

// Numbers beyond 64-bit integers are doubles; long fractions and exponents on the same line
// must not spoil that reading and make a valid command invalid JSON.
TEST_F(DispatcherTest, BigIntegersBesideLongFractionsAndExponents) {
  // The tail shared by the ping answers. It begins with the quote that closes the id, so the rows
  // using it stop in the middle of that string.
  const std::string pong = R"(","ok":true,"type":"result","value":{"pong":true}})";
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {R"({"type":"command","id":"both","command":"ping","a":18446744073709551616,"b":0.12345678901234567890123})",
       R"({"id":"both)" + pong},
      {R"({"type":"command","id":"first","command":"ping","b":2.50000000000000000000001,"a":-18446744073709551616})",
       R"({"id":"first)" + pong},
      {R"({"type":"command","id":"exp","command":"ping","a":[99999999999999999999,1E+000000000000000000002,5e-0000000000000000000001]})",
       R"({"id":"exp)" + pong},
      {R"({"type":"command","id":"size","command":"appIcon","bundleId":"x","size":32.000000000000000000000,"n":18446744073709551616})",
       R"({"id":"size","ok":true,"type":"result","value":null})"},
      {R"({"type":"command","id":"bad","command":"ping","a":18446744073709551616,"b":0.})",
       R"({"error":{"code":"invalid_json","message":"The line is not valid JSON."},"id":"","ok":false,"type":"result"})"},
  };
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold. The last row
  // shows that the reading stays strict: "0." has no digit after the point, which JSON forbids, so
  // the whole line is refused and its id is not echoed.
  for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.expected + "\n") << c.line;
  // Only the size line reaches the host, and 32 followed by a long run of zero decimals is still
  // the whole number 32.
  ASSERT_EQ(host.iconArguments.size(), 1u);
  EXPECT_EQ(host.iconArguments[0].second, 32);
}

TEST_F(DispatcherTest, HostFailuresPassThroughOrAreAnsweredGenerically) {
  // An AdapterFailure brings its own code and message, and both go into the answer as they are,
  // with no report.
  host.fail = [] {
    throw AdapterFailure(FailureCode::machineIdUnavailable, "IOPlatformUUID was not readable.");
  };
  EXPECT_EQ(
      answer(R"({"type":"command","id":"m","command":"machineId"})"),
      R"({"error":{"code":"machine_id_unavailable","message":"IOPlatformUUID was not readable."},"id":"m","ok":false,"type":"result"})"
      "\n");
  EXPECT_TRUE(reports.empty());

  // An exception of another type gets a fixed code and message. Its what() text goes to the report
  // alone, together with the command name.
  host.fail = [] { throw std::runtime_error("window server gone"); };
  EXPECT_EQ(
      answer(R"({"type":"command","id":"h","command":"hide","bundleId":"x"})"),
      R"({"error":{"code":"command_failed","message":"The command failed."},"id":"h","ok":false,"type":"result"})"
      "\n");
  EXPECT_EQ(reports, std::vector<std::string>{"command hide failed: window server gone"});
}

TEST_F(DispatcherTest, UnencodableResultGivesTheFixedLineAndReportsTheId) {
  // The bytes 0xff and 0xfe never occur in UTF-8, so the host call succeeds and the failure comes
  // only when the answer is encoded.
  host.machine = "\xff\xfe not UTF-8";
  EXPECT_EQ(answer(R"({"type":"command","id":"enc-1","command":"machineId"})"),
            CommandDispatcher::unencodableResultLine);
  // The comparison above would pass whatever the constant says; this one notices an edit that
  // changes its length.
  EXPECT_EQ(CommandDispatcher::unencodableResultLine.size(), 116u);
  ASSERT_EQ(reports.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // encoder's own message open.
  EXPECT_EQ(reports[0].rfind("could not encode the result for \"enc-1\": ", 0), 0u) << reports[0];
}

// No line is passed in, so there is no id to echo. 262144 is 256 times 1024.
TEST_F(DispatcherTest, TooLongLineAnswer) {
  EXPECT_EQ(
      dispatcher.answerTooLong(),
      R"({"error":{"code":"line_too_long","message":"A command line may be at most 262144 bytes."},"id":"","ok":false,"type":"result"})"
      "\n");
}

TEST_F(DispatcherTest, AnswersLeaveInCompletionOrder) {
  host.held = {"slow"};
  asio::io_context io;
  std::vector<std::string> finished;
  auto run = [&](std::string line) {
    asio::co_spawn(io, dispatcher.answer(std::move(line)),
                   [&](std::exception_ptr, std::string out) { finished.push_back(out); });
  };
  run(R"({"type":"command","id":"first","command":"hide","bundleId":"slow"})");
  run(R"({"type":"command","id":"second","command":"hide","bundleId":"fast"})");
  // The time limit is needed because the held command stays pending until release(). By then the
  // command started second has finished alone.
  io.run_for(std::chrono::milliseconds(50));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_NE(finished[0].find("\"id\":\"second\""), std::string::npos);
  host.release();
  // A run_for() that ends by its time limit does not stop the context, so run() can go on without
  // a restart().
  io.run();
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_NE(finished[1].find("\"id\":\"first\""), std::string::npos);
}

}  // namespace
}  // namespace adapter
