// Whole conversations with the built executables over pipes: exact lines, statuses, timing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::ChildProcess;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::adapterDiagnostics;
using testing::command;
using testing::failure;
using testing::idOf;
using testing::isReadyLine;
using testing::pong;
using testing::splitLines;
using Clock = std::chrono::steady_clock;

const std::string adapterBinary = MAC_ADAPTER_BINARY;
const std::string scriptedBinary = SCRIPTED_ADAPTER_BINARY;

/// Runs the adapter over a whole input and returns its exit.
ChildProcess::Exit converse(const std::string& input,
                            std::vector<std::string> commandLine = {adapterBinary},
                            ChildProcess::Options options = {}) {
  ChildProcess child(std::move(commandLine), options);
  child.write(input);
  // The adapter runs until its input ends, so this must come before the wait. The exit rules,
  // including the five-second deadline, count from here.
  child.closeStdin();
  return child.waitForExit();
}

// An event has a type but no id, and that tells it from an answer. A line that does not parse
// gives false, so answersIn() keeps it and the caller's comparison fails on it. The parse result
// is tested first because the later operands dereference it.
bool isFrontmostEvent(const std::string& line) {
  auto value = JSONValue::parse(line);
  return value && !(*value)["id"] && (*value)["type"] &&
         (*value)["type"]->stringValue() == "frontmost";
}

/// The answer lines of the real adapter's output: what follows the ready line, which must
/// come first, without frontmost events. Those depend on the desktop the test runs on: none
/// without a display, but on a Mac the application in front is reported at start.
std::vector<std::string> answersIn(const std::string& out) {
  auto lines = splitLines(out);
  if (lines.empty() || !isReadyLine(lines[0])) {
    // ADD_FAILURE records the failure without leaving the function; the ASSERT macros return
    // without a value and cannot be used in a function that returns one. The caller gets the
    // unfiltered lines and goes on.
    ADD_FAILURE() << "the output does not start with the ready line: " << out;
    return lines;
  }
  // Only the first line goes. A second ready line would stay in the result and fail the caller's
  // comparison.
  lines.erase(lines.begin());
  std::erase_if(lines, isFrontmostEvent);
  return lines;
}

TEST(AdapterConversation, EmptyInputGivesTheReadyLineAndExitsAtOnce) {
  const auto start = Clock::now();
  auto exit = converse("");
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(adapterDiagnostics(exit.err), "") << exit.err;
  EXPECT_TRUE(answersIn(exit.out).empty()) << exit.out;
  EXPECT_EQ(exit.out.back(), '\n');
  // Four seconds lies below the five-second deadline for unfinished work, so a run that sat the
  // deadline out fails here even if start-up is instant.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "it waited for the deadline";
}

/// The scripted adapter on each kind of main loop: the platform's, and a queue drained by
/// the main thread that is no io_context. The start-up order and the exit rules hold on both.
class ScriptedConversation : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  // This member hides the free function of the same name, so the call below must be qualified: an
  // unqualified one would find only the member, which takes one argument.
  ChildProcess::Exit converse(const std::string& input) {
    return adapter::converse(input, GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(MainLoops, ScriptedConversation,
                         ::testing::Values(std::vector<std::string>{scriptedBinary},
                                           std::vector<std::string>{scriptedBinary,
                                                                    "--queue-main-loop"}),
                         [](const auto& info) {
                           // The name comes from the length of the command line: one element gives
                           // PlatformLoop, two give QueueLoop. A further variant with extra
                           // arguments would also be called QueueLoop, and GoogleTest needs unique
                           // names.
                           return info.param.size() > 1 ? "QueueLoop" : "PlatformLoop";
                         });

TEST_P(ScriptedConversation, EmptyInputExitsAtOnce) {
  const auto start = Clock::now();
  auto exit = converse("");
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(splitLines(exit.out).size(), 2u) << exit.out;  // ready, then the frontmost event
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "it waited for the deadline";
}

TEST_P(ScriptedConversation, TheFrontmostApplicationFollowsTheReadyLine) {
  auto exit = converse(command("f", "frontmost") + "\n");
  auto lines = splitLines(exit.out);
  ASSERT_EQ(lines.size(), 3u) << exit.out;
  EXPECT_TRUE(isReadyLine(lines[0])) << lines[0];
  auto event = JSONValue::parse(lines[1]);
  ASSERT_TRUE(event) << lines[1];
  // The time stamp is taken from the line itself because it changes from run to run. Everything
  // else, including key order and the absence of spaces, must match byte for byte.
  EXPECT_EQ(lines[1],
            R"({"atMs":)" + std::to_string(*(*event)["atMs"]->intValue()) +
                R"(,"bundleId":"org.demo.front","name":"Front","pid":4242,"type":"frontmost"})");
  EXPECT_EQ(idOf(lines[2]), "f");
}

// An id is echoed only when it is a non-empty string in a line that parses: 7 and "" give an empty
// id, while "t" comes back although its type is wrong. The \xff byte makes its whole line invalid
// JSON, so "bad" is not echoed. An unknown command name of 100 characters is quoted with its first
// 64.
TEST(AdapterConversation, EveryRejectionOnTheWire) {
  struct Case {
    std::string line, answer;
  } cases[] = {
      {"not json", failure("", "invalid_json", "The line is not valid JSON.")},
      {"   ", failure("", "invalid_json", "The line is not valid JSON.")},
      {"[1,2]", failure("", "invalid_command", "A command must be a JSON object.")},
      {R"({"type":"command","id":7,"command":"ping"})",
       failure("", "invalid_command", "A command needs a non-empty string id.")},
      {R"({"type":"command","id":"","command":"ping"})",
       failure("", "invalid_command", "A command needs a non-empty string id.")},
      {R"({"type":"Command","id":"t","command":"ping"})",
       failure("t", "invalid_command", R"(The message type must be \"command\".)")},
      {R"({"type":"command","id":"n","command":5})",
       failure("n", "invalid_command", "A command needs a string command name.")},
      {command("u", "PING"), failure("u", "unknown_command", R"(Unknown command \"PING\".)")},
      {command("u64", std::string(100, 'x')),
       failure("u64", "unknown_command",
               R"(Unknown command \")" + std::string(64, 'x') + R"(\".)")},
      {command("h", "hide"),
       failure("h", "invalid_arguments", "bundleId must be a non-empty string.")},
      {command("s", "appIcon", R"(,"bundleId":"x","size":2.5)"),
       failure("s", "invalid_arguments", "size must be a whole number from 1 to 1024.")},
      {command("p", "openSettings", R"(,"pane":"LoginItems")"),
       failure("p", "invalid_arguments", "pane must be one of: loginItems, notifications.")},
      {std::string("{\"type\":\"command\",\"id\":\"bad\xff\",\"command\":\"ping\"}"),
       failure("", "invalid_json", "The line is not valid JSON.")},
  };
  std::string input;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    input += c.line + "\n";
    expected.push_back(c.answer);
  }
  auto exit = converse(input);
  EXPECT_EQ(exit.status, 0);
  auto lines = answersIn(exit.out);
  // Answers may leave in another order than their commands, so both sides are sorted. Sorting
  // keeps duplicates: the invalid_json answer with an empty id must appear exactly three times.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST(AdapterConversation, LineLimitIsInclusiveAndFramingGoesOn) {
  // Builds a ping of exactly `total` bytes. The extra text opens a string that command() does not
  // close, so the brace command() ends with becomes the first character of the pad value. The 2
  // stands for the quote and brace added at the end. `total` must be at least line.size() + 2, or
  // the unsigned subtraction wraps.
  auto padded = [](std::size_t total) {
    std::string line = command("big", "ping", R"(,"pad":")");
    line += std::string(total - line.size() - 2, 'x') + "\"}";
    return line;
  };
  // The size leaves out the line feed, so the limit applies to the line's own bytes. 262144 bytes
  // must pass and 262145 must not; the "after" ping shows that reading resumes at the next line.
  ASSERT_EQ(padded(262144).size(), 262144u);
  auto exit =
      converse(padded(262144) + "\n" + padded(262145) + "\n" + command("after", "ping") + "\n");
  auto lines = answersIn(exit.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines,
              ::testing::UnorderedElementsAre(
                  pong("big"), pong("after"),
                  failure("", "line_too_long", "A command line may be at most 262144 bytes.")));
}

TEST(AdapterConversation, CarriageReturnsAndAFinalLineWithoutLineFeed) {
  // The two bare line feeds are empty lines and get no answer, unlike a line of spaces, which is
  // rejected as invalid JSON. The last command has no line feed, so the end of input has to
  // complete it.
  auto exit = converse(command("crlf", "ping") + "\r\n\n\n" + command("last", "ping"));
  EXPECT_EQ(exit.status, 0);
  EXPECT_THAT(answersIn(exit.out), ::testing::UnorderedElementsAre(pong("crlf"), pong("last")));
}

TEST(AdapterConversation, ManyCommandsInFlightGiveWholeLinesEachAnsweredOnce) {
  std::string input;
  for (int i = 0; i < 5000; ++i)
    input += command(std::to_string(i), i % 2 ? "ping" : "machineId") + "\n";
  auto exit = converse(input);
  auto lines = answersIn(exit.out);
  ASSERT_EQ(lines.size(), 5000u);
  std::set<std::string> ids;
  for (const auto& line : lines) {
    ASSERT_TRUE(JSONValue::parse(line)) << line;
    ids.insert(idOf(line));
  }
  // The line count alone would miss one lost answer made up for by one sent twice: still 5000
  // lines, but only 4999 distinct ids.
  EXPECT_EQ(ids.size(), 5000u);
}

TEST(AdapterConversation, ClosedStandardOutputEndsQuietly) {
  ChildProcess child({adapterBinary});
  // Waiting for the ready line proves that start-up output got through, so the closed pipe is met
  // by later writes.
  ASSERT_EQ(child.readLines(1).size(), 1u);
  child.closeStdout();
  std::string pings;
  for (int i = 0; i < 100; ++i) pings += command(std::to_string(i), "ping") + "\n";
  child.write(pings);
  auto exit = child.waitForExit();
  // Writing to a pipe without a reader raises SIGPIPE or fails with EPIPE. Neither may show as an
  // error status or a diagnostic, since a reader that has gone away is a normal end.
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(adapterDiagnostics(exit.err), "") << exit.err;
}

TEST(AdapterConversation, NonBlockingStreamsPollInsteadOfFailing) {
  // On a non-blocking descriptor, a read without data or a write without room fails with EAGAIN
  // instead of waiting. The adapter must treat that as "try later", not as a stream failure.
  ChildProcess::Options options;
  options.nonBlockingStdin = true;
  options.nonBlockingStdout = true;
  ChildProcess child({scriptedBinary}, options);
  // Let the large answer fill the pipe before anything is read.
  child.write(command("apps", "listApps") + "\n" + command("p", "ping") + "\n");
  // Standard input stays open but empty during the pause, so reads find nothing while the large
  // answer waits for room in the pipe.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.closeStdin();
  auto exit = child.waitForExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(adapterDiagnostics(exit.err), "") << exit.err;
  auto lines = splitLines(exit.out);
  ASSERT_EQ(lines.size(), 4u);
  // The ping may be answered before or after the list, so the answer is looked up by id.
  auto apps = std::find_if(lines.begin(), lines.end(), [](auto& l) { return idOf(l) == "apps"; });
  ASSERT_NE(apps, lines.end());
  EXPECT_GT(apps->size(), 200'000u) << "the answer should exceed a pipe buffer";
  auto value = JSONValue::parse(*apps);
  ASSERT_TRUE(value);
  EXPECT_EQ((*(*value)["value"])["apps"]->arrayValue()->size(), 3000u);
}

TEST(AdapterConversation, AReadFailureEndsInputWithOneDiagnostic) {
  ChildProcess::Options options;
  options.stdinPath = "/";  // reading a directory fails with EISDIR
  ChildProcess child({adapterBinary}, options);
  auto exit = child.waitForExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(adapterDiagnostics(exit.err),
            "[mac-adapter] stdin read failed: errno " + std::to_string(EISDIR) + "\n")
      << exit.err;
  EXPECT_TRUE(answersIn(exit.out).empty()) << exit.out;
}

TEST_P(ScriptedConversation, AnswersLeaveInCompletionOrder) {
  // Both need the host, so neither is answered inside the reader's batch.
  auto exit = converse(command("slow", "hide", R"(,"bundleId":"sleep:400")") + "\n" +
                           command("fast", "hide", R"(,"bundleId":"sleep:0")") + "\n");
  auto lines = splitLines(exit.out);
  ASSERT_EQ(lines.size(), 4u);
  // "slow" was sent first but takes 400 ms, so sending order would put it here.
  EXPECT_EQ(idOf(lines[2]), "fast");
  EXPECT_EQ(idOf(lines[3]), "slow");
}

TEST_P(ScriptedConversation, EventsAfterEndOfInputAreStillWritten) {
  // "wait" keeps the process alive for 700 ms, past the end of input, so that the activation due
  // at 200 ms still has time to be written. Its own answer therefore comes last.
  auto exit = converse(command("icon", "appIcon", R"(,"bundleId":"activate:200")") + "\n" +
                           command("wait", "hide", R"(,"bundleId":"sleep:700")") + "\n");
  EXPECT_EQ(exit.status, 0);
  auto lines = splitLines(exit.out);
  ASSERT_EQ(lines.size(), 5u) << exit.out;
  EXPECT_EQ(idOf(lines[2]), "icon");
  EXPECT_THAT(lines[3], HasSubstr(R"("bundleId":"org.demo.activated")"));
  EXPECT_EQ(idOf(lines[4]), "wait");
}

TEST_P(ScriptedConversation, UnfinishedCommandsAreAbandonedFiveSecondsAfterEndOfInput) {
  const auto start = Clock::now();
  auto exit = converse(
      command("never", "hide", R"(,"bundleId":"sleep:60000")") + "\n" + command("p", "ping") + "\n");
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(exit.status, 0);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
  auto lines = splitLines(exit.out);
  // Ready line, frontmost event and the ping's answer: the abandoned command gets no line, not
  // even a failure.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], pong("p"));
}

TEST_P(ScriptedConversation, TheDeadlineHoldsWhileTheMainThreadIsBusy) {
  // Twenty seconds of main-thread work queued behind one another.
  std::string input;
  const std::string block = command("b", "appIcon", R"(,"bundleId":"block:1000")") + "\n";
  for (int i = 0; i < 20; ++i) input += block;
  const auto start = Clock::now();
  auto exit = converse(input + command("p", "ping") + "\n");
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(exit.status, 0);
  EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
  // The bound lies between the five-second deadline and the twenty seconds the queued work would
  // take, with room for a slow machine.
  EXPECT_LT(elapsed, std::chrono::milliseconds(8000)) << "the deadline waited for the main thread";
  auto lines = splitLines(exit.out);
  EXPECT_THAT(lines, ::testing::Contains(pong("p")));
  // Two start-up lines, one ping answer, and about one icon per second up to the deadline, with
  // one to spare.
  EXPECT_LE(lines.size(), 2u + 1u + 6u) << "at most the icons finished by the deadline";
  for (const auto& line : lines) EXPECT_TRUE(JSONValue::parse(line)) << "a cut line: " << line;
}

// Exchange mode never starts AppKit, so its standard error holds its own lines only and is
// compared whole.
class ExchangeConversation : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so swaps do not carry over. Each marker holds
  // its bundle's original name: after a swap, contents("A") returns "B". The stream is a temporary
  // that closes at the end of its statement, so the file is complete before a child starts.
  void SetUp() override {
    for (auto name : {"A", "B"}) {
      std::filesystem::create_directories(dir / (std::string(name) + ".app/Contents"));
      std::ofstream(dir / (std::string(name) + ".app/Contents/marker")) << name;
    }
  }
  std::string contents(const std::string& app) {
    return testing::readFile((dir / (app + ".app/Contents/marker")).string());
  }
  ChildProcess::Exit exchange(std::vector<std::string> paths, ChildProcess::Options options = {}) {
    paths.insert(paths.begin(), {adapterBinary, "exchange"});
    ChildProcess child(paths, options);
    return child.waitForExit();
  }

  // Members are initialised in declaration order, and `dir` is read from `temporary`, so
  // `temporary` must stay first.
  testing::TemporaryDirectory temporary;
  std::filesystem::path dir = temporary.path();
};

TEST_F(ExchangeConversation, UsageErrorsGoToStandardErrorWithStatus64) {
  const std::string a = (dir / "A.app/Contents").string();
  struct Case {
    std::vector<std::string> paths;
    std::string message;
  } cases[] = {
      {{}, "exchange takes two paths, not 0."},
      {{a, a, a}, "exchange takes two paths, not 3."},
      {{"relative/A.app/Contents", a}, "each path must be an absolute <name>.app/Contents path."},
      {{a, a + "/"}, "each path must be an absolute <name>.app/Contents path."},
      {{a, a}, "the two paths must differ."},
  };
  // Status 64 is reserved for calls that are wrong as written, such as the same text given twice.
  // A refused swap is an ordinary answer, with status 0 on standard output.
  for (const auto& c : cases) {
    auto exit = exchange(c.paths);
    EXPECT_EQ(exit.status, 64) << c.message;
    EXPECT_EQ(exit.err, c.message + "\n");
    EXPECT_EQ(exit.out, "");
  }
  EXPECT_EQ(contents("A"), "A");
}

TEST_F(ExchangeConversation, OneDirectoryNamedTwiceIsRefusedAndNothingMoves) {
  // Alias.app leads to A.app, and Folder to the folder both lie in: each path below names
  // A.app/Contents by other text.
  std::filesystem::create_directory_symlink("A.app", dir / "Alias.app");
  std::filesystem::create_directory_symlink(dir, dir / "Folder");
  const std::string a = (dir / "A.app/Contents").string();
  for (const std::string& other :
       {(dir / "Alias.app/Contents").string(), (dir / "Folder/A.app/Contents").string()}) {
    // Both orders are tried, so the refusal cannot depend on which argument holds the link.
    for (const auto& [from, to] : {std::pair{a, other}, std::pair{other, a}}) {
      auto exit = exchange({from, to});
      EXPECT_EQ(exit.status, 0) << from << " " << to;
      EXPECT_EQ(exit.out, "refused einval\n") << from << " " << to;
      EXPECT_EQ(exit.err, "");
    }
  }
  EXPECT_EQ(contents("A"), "A");
  EXPECT_EQ(contents("B"), "B");

  // Through a link to a different bundle, the swap goes ahead.
  auto exit =
      exchange({(dir / "Folder/A.app/Contents").string(), (dir / "B.app/Contents").string()});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.out, "exchanged\n");
  EXPECT_EQ(contents("A"), "B");
}

TEST_F(ExchangeConversation, SwapsOrRefusesWithStatusZero) {
  auto exit = exchange({(dir / "A.app/Contents").string(), (dir / "B.app/Contents").string()});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.out, "exchanged\n");
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(contents("A"), "B");
  EXPECT_EQ(contents("B"), "A");

  exit = exchange({(dir / "Missing.app/Contents").string(), (dir / "B.app/Contents").string()});
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.out, "refused enoent\n");
  // B still holds "A" from the first swap, which shows that the refused one left it alone.
  EXPECT_EQ(contents("B"), "A");
}

TEST_F(ExchangeConversation, AnAnswerThatCannotBeWrittenIsAFailureTheSwapStaysDone) {
  using Stdout = ChildProcess::Options::Stdout;
  const std::string a = (dir / "A.app/Contents").string();
  const std::string b = (dir / "B.app/Contents").string();
  for (auto kind : {Stdout::closed, Stdout::pipeWithoutReader, Stdout::devFull}) {
    if (kind == Stdout::devFull && !std::filesystem::exists("/dev/full")) continue;  // macOS
    ChildProcess::Options options;
    options.stdoutKind = kind;
    // Each round swaps the same two bundles again, so the marker alternates between "A" and "B".
    // The check compares with the value before the round, not with a fixed name, and works however
    // many rounds run.
    const std::string before = contents("A");
    auto exit = exchange({a, b}, options);
    EXPECT_EQ(exit.status, 1) << static_cast<int>(kind);
    EXPECT_THAT(exit.err, HasSubstr("[mac-adapter] the exchange answer \"exchanged\" could not be "
                                    "written to standard output"));
    EXPECT_NE(contents("A"), before) << "the swap itself is done";
  }
}

TEST(AdapterModeChoice, OtherFirstArgumentsRunAdapterMode) {
  // "Exchange" shows that the mode word is case-sensitive. answersIn() also checks for the ready
  // line, which proves that adapter mode really started.
  for (std::string first : {"Exchange", "--help"}) {
    ChildProcess child({adapterBinary, first});
    child.closeStdin();
    auto exit = child.waitForExit();
    EXPECT_EQ(exit.status, 0) << first;
    EXPECT_TRUE(answersIn(exit.out).empty()) << first << ": " << exit.out;
  }
}

}  // namespace
}  // namespace adapter
