// Standard output carries protocol lines only: GLib's log goes to standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/icons/gsettings_schema_testing.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

/// Fails for each line of `out` that is not a JSON object with a text `type`.
void expectOnlyProtocolLines(const std::string& out) {
  for (const std::string& line : testing::splitLines(out)) {
    const auto message = JSONValue::parse(line);
    const JSONValue* type = message ? (*message)["type"] : nullptr;
    EXPECT_TRUE(type != nullptr && type->stringValue().has_value())
        << "not a protocol line: " << line;
  }
}

TEST(StandardOutputConversation, GLibDebugLogGoesToStandardError) {
  testing::TemporaryDirectory dir;
  const std::string root = dir.path();
  const std::string schemas = root + "/schemas";
  if (!testing::compileInterfaceSchema(schemas, "s", "'Adwaita'")) {
    GTEST_SKIP() << "glib-compile-schemas is not installed";
  }
  testing::writeDesktopFile(root + "/data/applications/paint.desktop", "Paint", "Icon=paint\n");

  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
                         "XDG_DATA_DIRS=" + root + "/system", "XDG_CONFIG_HOME=" + root + "/config",
                         "XDG_CURRENT_DESKTOP=GNOME",
                         // GIO logs at debug level which settings backend it chose.
                         "G_MESSAGES_DEBUG=all", "GSETTINGS_BACKEND=memory",
                         "GSETTINGS_SCHEMA_DIR=" + schemas, "DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  adapter.write(testing::commandLine("i", "appIcon", R"(,"bundleId":"paint","size":32)"));
  adapter.write(testing::commandLine("p", "ping"));
  adapter.closeStdin();
  const auto exit = adapter.waitForExit();
  EXPECT_EQ(exit.status, 0);
  expectOnlyProtocolLines(exit.out);
  EXPECT_NE(exit.out.find(testing::pong("p")), std::string::npos) << exit.out;
  EXPECT_NE(exit.err.find("[mac-adapter] GLib debug (GLib-GIO): "), std::string::npos) << exit.err;
}

TEST(StandardOutputConversation, ThePipeToTheParentHoldsAListingOfThousandsOfApplications) {
  // A listing of 4,000 bundles is half a megabyte: in a pipe of the default 64 KiB, the answers
  // after it would wait until the parent had read most of it.
  testing::TemporaryDirectory home;
  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + home.path(), "DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  ASSERT_EQ(adapter.readLines(1).size(), 1u);
  EXPECT_GE(::fcntl(adapter.stdoutFd(), F_GETPIPE_SZ), 1024 * 1024);
}

/// The lines the adapter writes after its ready line until it exits (within a minute), which
/// must be with status 0 and begin with a line.
std::vector<std::string> answersUntilExit(testing::ChildProcess& adapter) {
  const auto exit = adapter.waitForExit(std::chrono::seconds(60));
  EXPECT_EQ(exit.status, 0);
  auto lines = testing::splitLines(exit.out);
  if (lines.empty()) {
    ADD_FAILURE() << "the adapter wrote no line";
    return lines;
  }
  lines.erase(lines.begin());  // the ready line
  return lines;
}

TEST(StandardOutputConversation, AnswersBesideListingsOfThousandsOfApplicationsLeaveWholeAndOnce) {
  // Each listing (190 KB) is longer than a pipe's default size and is written by its own
  // thread, while the reader answers the pings and frontmosts around it and queues them.
  constexpr int bundles = 1500;
  testing::TemporaryDirectory home;
  std::set<std::string> demoIds;
  for (int index = 0; index < bundles; ++index) {
    const std::string number = std::to_string(index);
    demoIds.insert("org.demo.app" + number);
    testing::writeFile(home.path() + "/Applications/App " + number + ".app/Contents/Info.plist",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                       "<key>CFBundleIdentifier</key><string>org.demo.app" +
                           number + "</string></dict></plist>\n");
  }
  std::string input;
  std::map<std::string, std::string> expected;  // id: the command
  for (int listing = 0; listing < 6; ++listing) {
    const std::string id = "l" + std::to_string(listing);
    input += testing::commandLine(id, "listApps");
    expected[id] = "listApps";
    for (int i = 0; i < 300; ++i) {
      const std::string other = std::to_string(listing) + "-" + std::to_string(i);
      const char* command = i % 2 ? "ping" : "frontmost";
      input += testing::commandLine(command[0] + other, command);
      expected[command[0] + other] = command;
    }
  }
  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.path() + "/data",
                         "XDG_DATA_DIRS=" + home.path() + "/none", "DISPLAY=", "WAYLAND_DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  adapter.write(input);
  adapter.closeStdin();
  const auto lines = answersUntilExit(adapter);
  std::map<std::string, int> answered;
  for (const auto& line : lines) {
    const auto message = JSONValue::parse(line);
    ASSERT_TRUE(message) << "not a whole line: " << line.substr(0, 200);
    const std::string id = testing::idOf(line);
    ++answered[id];
    const std::string& command = expected[id];
    if (command == "listApps") {
      const JSONValue* value = (*message)["value"];
      const JSONValue* apps = value ? (*value)["apps"] : nullptr;
      ASSERT_TRUE(apps && apps->arrayValue()) << line.substr(0, 200);
      // The applications other tests run at the same time are listed too, wherever they lie.
      std::set<std::string> demoApps;
      for (const auto& app : *apps->arrayValue()) {
        const JSONValue* bundleId = app["bundleId"];
        const auto text = bundleId ? bundleId->stringValue() : std::nullopt;
        if (text && demoIds.contains(std::string(*text))) demoApps.emplace(*text);
      }
      EXPECT_EQ(demoApps.size(), static_cast<std::size_t>(bundles));
    } else if (command == "ping") {
      EXPECT_EQ(line, testing::pong(id));
    } else {
      EXPECT_EQ(command, "frontmost") << "an answer to no command: " << line.substr(0, 200);
      EXPECT_EQ(line, R"({"id":")" + id + R"(","ok":true,"type":"result","value":null})");
    }
  }
  EXPECT_EQ(answered.size(), expected.size());
  for (const auto& [id, count] : answered) EXPECT_EQ(count, 1) << id;
}

/// Writes `bytes` to `fd` as a parent that never blocks would, in writes of at most PIPE_BUF
/// bytes when the pipe has room for them, until all are written or `until`; returns how many
/// were written.
std::size_t writeWithoutBlocking(int fd, const std::string& bytes,
                                 std::chrono::steady_clock::time_point until) {
  std::size_t done = 0;
  while (done < bytes.size() && std::chrono::steady_clock::now() < until) {
    pollfd wire{fd, POLLOUT, 0};
    if (::poll(&wire, 1, 10) <= 0) continue;
    if (wire.revents & (POLLERR | POLLHUP)) break;
    const std::size_t size = std::min<std::size_t>(PIPE_BUF, bytes.size() - done);
    const ssize_t n = ::write(fd, bytes.data() + done, size);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
  return done;
}

/// `count` pings "p0" to "p<count - 1>".
std::string pings(int count) {
  std::string input;
  std::string id;
  for (int i = 0; i < count; ++i) {
    id.assign(1, 'p').append(std::to_string(i));
    input += testing::commandLine(id, "ping");
  }
  return input;
}

TEST(StandardOutputConversation, AParentThatNeverReadsStillEndsTheAdapterAfterEndOfInput) {
  // Far more answers than the pipe and the writer's queue hold: the adapter stops reading
  // while the parent writes, and must still see the parent close its input.
  testing::TemporaryDirectory home;
  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + home.path(), "DISPLAY=", "WAYLAND_DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  writeWithoutBlocking(adapter.stdinFd(), pings(300'000),
                       std::chrono::steady_clock::now() + std::chrono::seconds(3));
  adapter.closeStdin();
  const auto closed = std::chrono::steady_clock::now();
  while (!adapter.hasExited() &&
         std::chrono::steady_clock::now() < closed + std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto ended = std::chrono::steady_clock::now() - closed;
  ASSERT_TRUE(adapter.hasExited()) << "still running 30 s after end of input";
  EXPECT_EQ(adapter.reap().status, 0);
  // It gave the parent the time after end of input to read what was answered.
  EXPECT_GE(ended, std::chrono::seconds(4));
}

TEST(StandardOutputConversation, AParentThatWritesAllItsCommandsBeforeReadingGetsEveryAnswer) {
  // 40,000 answers are 2.5 MB: more than the pipe holds, less than the pipe and the
  // writer's queue together.
  constexpr int count = 40'000;
  testing::TemporaryDirectory home;
  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + home.path(), "DISPLAY=", "WAYLAND_DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  const std::string input = pings(count);
  ASSERT_EQ(writeWithoutBlocking(adapter.stdinFd(), input,
                                 std::chrono::steady_clock::now() + std::chrono::seconds(60)),
            input.size())
      << "the adapter stopped reading before the parent read";
  adapter.closeStdin();
  const auto lines = answersUntilExit(adapter);
  std::vector<int> answered(count);
  for (const auto& line : lines) {
    const std::string id = testing::idOf(line);
    ASSERT_EQ(line, testing::pong(id));
    ++answered.at(std::stoul(id.substr(1)));
  }
  for (int i = 0; i < count; ++i) ASSERT_EQ(answered[i], 1) << "p" << i;
}

}  // namespace
}  // namespace adapter
