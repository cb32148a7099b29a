// Tests of command decoding: the order of the envelope checks, every command and its arguments.
#include "adapter_core/command_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace adapter {
namespace {

using Result = CommandDecoder::Result;

// Taking the variant's own type lets a test pass a bare alternative such as Command::Ping{}, which
// converts to the payload.
Result request(std::string id, decltype(Command::payload) payload) {
  return CommandRequest{std::move(id), Command{std::move(payload)}};
}

// The whole failure takes part in the comparison, so a row fixes the id, the code and the exact
// wording together.
Result rejection(std::string id, FailureCode code, std::string message) {
  return CommandRejection{std::move(id), AdapterFailure(code, std::move(message))};
}

// Builds the readable text for failure output. PrintToString quotes and escapes strings, which
// keeps control characters and stray spaces visible. For a request it shows the id and command
// name but no arguments, so two differing sizes print alike.
std::string describe(const Result& result) {
  if (const auto* accepted = std::get_if<CommandRequest>(&result)) {
    return "request id=" + testing::PrintToString(accepted->id) + " command " +
           std::string(accepted->command.name());
  }
  const auto& rejected = std::get<CommandRejection>(result);
  return "rejection id=" + testing::PrintToString(rejected.id) + " code " +
         std::string(FailureCodes::rawValue(rejected.failure.code)) + " " +
         testing::PrintToString(rejected.failure.message);
}

// The line is an owned string because many rows are assembled at run time.
struct DecodeCase {
  std::string line;
  Result expected;
};

// Uses EXPECT_EQ, so a failing row is reported and the remaining rows still run.
void expectDecodes(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    const Result actual = CommandDecoder::decode(c.line);
    EXPECT_EQ(actual, c.expected) << "line " << testing::PrintToString(c.line) << "\n  got "
                                  << describe(actual) << "\n  want " << describe(c.expected);
  }
}

// These texts repeat the decoder's messages word for word; changing a message there means changing
// it here.
const std::string notJSON = "The line is not valid JSON.";
const std::string notObject = "A command must be a JSON object.";
const std::string noId = "A command needs a non-empty string id.";
const std::string badType = "The message type must be \"command\".";
const std::string noName = "A command needs a string command name.";
const std::string badBundleId = "bundleId must be a non-empty string.";
// The limit is written out rather than taken from Command::maxIconSize, so a changed limit makes
// these tests fail.
const std::string badSize = "size must be a whole number from 1 to 1024.";
// The pane order follows SettingsPanes::allCases.
const std::string badPane = "pane must be one of: loginItems, notifications.";

/// A command line with id "7" and type "command", then `rest` inside the same object.
std::string commandLine(const std::string& rest) {
  // The fixed part ends in a comma, so `rest` must hold at least one member and no outer braces.
  // Passing "command":"ping" gives {"type":"command","id":"7","command":"ping"}.
  return R"({"type":"command","id":"7",)" + rest + "}";
}

// Rows that break two rules show which check wins: an empty id beats a wrong type, and a null
// command name beats an empty bundleId. The expected id stays empty until a usable one has been
// read. Scalars such as 5 and null are valid JSON, so they fail at the object check and not at
// parsing.
TEST(CommandDecoderTest, EnvelopeChecksRunInOrder) {
  expectDecodes({
      {"", rejection("", FailureCode::invalidJSON, notJSON)},
      {"   ", rejection("", FailureCode::invalidJSON, notJSON)},
      {R"({"type":"command","id":"1")", rejection("", FailureCode::invalidJSON, notJSON)},
      {"{\"type\":\"command\",\"id\":\"\xFF\",\"command\":\"ping\"}",
       rejection("", FailureCode::invalidJSON, notJSON)},
      {"[1]", rejection("", FailureCode::invalidCommand, notObject)},
      {R"("ping")", rejection("", FailureCode::invalidCommand, notObject)},
      {"5", rejection("", FailureCode::invalidCommand, notObject)},
      {"true", rejection("", FailureCode::invalidCommand, notObject)},
      {"null", rejection("", FailureCode::invalidCommand, notObject)},
      {R"({"type":"command","command":"ping"})", rejection("", FailureCode::invalidCommand, noId)},
      {R"({"type":"command","id":null,"command":"ping"})",
       rejection("", FailureCode::invalidCommand, noId)},
      {R"({"type":"command","id":7,"command":"ping"})",
       rejection("", FailureCode::invalidCommand, noId)},
      {R"({"type":"command","id":"","command":"ping"})",
       rejection("", FailureCode::invalidCommand, noId)},
      {R"({"id":"","type":"nonsense"})", rejection("", FailureCode::invalidCommand, noId)},
      {R"({"id":"a","command":"ping"})", rejection("a", FailureCode::invalidCommand, badType)},
      {R"({"id":"a","type":"frontmost","command":"ping"})",
       rejection("a", FailureCode::invalidCommand, badType)},
      {R"({"id":"a","type":"result","command":"ping"})",
       rejection("a", FailureCode::invalidCommand, badType)},
      {R"({"id":"a","type":"Command","command":"ping"})",
       rejection("a", FailureCode::invalidCommand, badType)},
      {R"({"id":"a","type":" command","command":"ping"})",
       rejection("a", FailureCode::invalidCommand, badType)},
      {R"({"id":"a","type":"command"})", rejection("a", FailureCode::invalidCommand, noName)},
      {R"({"id":"a","type":"command","command":5})",
       rejection("a", FailureCode::invalidCommand, noName)},
      {R"({"id":"a","type":"command","command":null,"bundleId":""})",
       rejection("a", FailureCode::invalidCommand, noName)},
      // The id is kept exactly: spaces count, escapes are decoded, nothing is trimmed.
      {R"( {"command":"ping","id":"  ","type":"command"} )", request("  ", Command::Ping{})},
      {R"({"type":"command","id":"caf\u00e9 \"1\"","command":"ping"})",
       request("caf\xC3\xA9 \"1\"", Command::Ping{})},
  });
}

// The last row gives ping arguments of wrong types, which would be refused if the decoder checked
// them before choosing the command.
TEST(CommandDecoderTest, CommandsWithoutArguments) {
  expectDecodes({
      {commandLine(R"("command":"ping")"), request("7", Command::Ping{})},
      {commandLine(R"("command":"frontmost")"), request("7", Command::Frontmost{})},
      {commandLine(R"("command":"listApps")"), request("7", Command::ListApps{})},
      {commandLine(R"("command":"machineId")"), request("7", Command::MachineId{})},
      // Keys the command does not read are ignored, whatever their value.
      {commandLine(R"("command":"ping","bundleId":5,"size":"x","pane":[])"),
       request("7", Command::Ping{})},
  });
}

// Covers both sides of the quoting limit: 100 letters are cut to 64, while exactly 64 are quoted
// whole. Names differing only in case or a leading space are unknown, and an empty name is quoted
// as an empty pair of quotes.
TEST(CommandDecoderTest, UnknownCommandsAreQuotedUpTo64Characters) {
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += static_cast<char>('a' + i % 26);
  // Each character takes three bytes, so 70 of them make 210 bytes and the quoted part should hold
  // 64 * 3 = 192. Cutting by bytes or by code points would keep fewer characters and fail the row.
  std::string accented;  // each "e" with a combining acute is one character of two code points
  for (int i = 0; i < 70; ++i) accented += "e\xCC\x81";
  // Takes the text expected between the quotes, already shortened, so each row states the cut
  // itself.
  auto unknown = [](const std::string& quoted) {
    return rejection("7", FailureCode::unknownCommand, "Unknown command \"" + quoted + "\".");
  };
  expectDecodes({
      {commandLine(R"("command":"Ping")"), unknown("Ping")},
      {commandLine(R"("command":"listapps")"), unknown("listapps")},
      {commandLine(R"("command":" ping")"), unknown(" ping")},
      {commandLine(R"("command":"")"), unknown("")},
      {commandLine(R"("command":"say \"hi\"")"), unknown("say \"hi\"")},
      {commandLine("\"command\":\"" + longName + "\""), unknown(longName.substr(0, 64))},
      {commandLine("\"command\":\"" + longName.substr(0, 64) + "\""),
       unknown(longName.substr(0, 64))},
      {commandLine("\"command\":\"" + accented + "\""), unknown(accented.substr(0, 64 * 3))},
  });
}

// A lone space is accepted, which shows that the check is for emptiness and not for blank text.
// Absent, empty, null and numeric values share one message.
TEST(CommandDecoderTest, HideReadsBundleId) {
  expectDecodes({
      {commandLine(R"("command":"hide","bundleId":"org.demo.app")"),
       request("7", Command::Hide{"org.demo.app"})},
      {commandLine(R"("command":"hide","bundleId":" ")"), request("7", Command::Hide{" "})},
      {commandLine(R"("command":"hide")"),
       rejection("7", FailureCode::invalidArguments, badBundleId)},
      {commandLine(R"("command":"hide","bundleId":"")"),
       rejection("7", FailureCode::invalidArguments, badBundleId)},
      {commandLine(R"("command":"hide","bundleId":null)"),
       rejection("7", FailureCode::invalidArguments, badBundleId)},
      {commandLine(R"("command":"hide","bundleId":5)"),
       rejection("7", FailureCode::invalidArguments, badBundleId)},
  });
}

TEST(CommandDecoderTest, AppIconReadsBundleIdThenSize) {
  // The size is pasted in as raw JSON text, so a string value must bring its own quotes. An empty
  // argument leaves the key out, which differs from passing null.
  auto icon = [](const std::string& size) {
    return commandLine(R"("command":"appIcon","bundleId":"b")" +
                       (size.empty() ? "" : ",\"size\":" + size));
  };
  auto accepted = [](std::int64_t size) { return request("7", Command::AppIcon{"b", size}); };
  const Result refused = rejection("7", FailureCode::invalidArguments, badSize);
  // Whole numbers count by value, not by spelling: 64.0 is 64 and 1.5e2 is 150. The value
  // 9223372036854775808 is one above the largest 64-bit signed integer and must be refused, not
  // wrapped. In the last two rows the bundle id is bad; the first of them also has size 0, and the
  // bundleId message must win.
  expectDecodes({
      {icon(""), accepted(64)},
      {icon("null"), accepted(64)},
      {icon("1"), accepted(1)},
      {icon("1024"), accepted(1024)},
      {icon("64.0"), accepted(64)},
      {icon("1.5e2"), accepted(150)},
      {icon("1025"), refused},
      {icon("0"), refused},
      {icon("-5"), refused},
      {icon("2.5"), refused},
      {icon("1e300"), refused},
      {icon("9223372036854775808"), refused},
      {icon(R"("64")"), refused},
      {icon("true"), refused},
      {icon("[64]"), refused},
      {icon(R"({"size":64})"), refused},
      {commandLine(R"("command":"appIcon","size":0)"),
       rejection("7", FailureCode::invalidArguments, badBundleId)},
      {commandLine(R"("command":"appIcon","bundleId":"","size":64)"),
       rejection("7", FailureCode::invalidArguments, badBundleId)},
  });
}

// Differing only in the first letter's case is enough to be refused, and an absent pane has no
// default, unlike an absent icon size.
TEST(CommandDecoderTest, OpenSettingsReadsPane) {
  expectDecodes({
      {commandLine(R"("command":"openSettings","pane":"loginItems")"),
       request("7", Command::OpenSettings{SettingsPane::loginItems})},
      {commandLine(R"("command":"openSettings","pane":"notifications")"),
       request("7", Command::OpenSettings{SettingsPane::notifications})},
      {commandLine(R"("command":"openSettings")"),
       rejection("7", FailureCode::invalidArguments, badPane)},
      {commandLine(R"("command":"openSettings","pane":1)"),
       rejection("7", FailureCode::invalidArguments, badPane)},
      {commandLine(R"("command":"openSettings","pane":"LoginItems")"),
       rejection("7", FailureCode::invalidArguments, badPane)},
      {commandLine(R"("command":"openSettings","pane":"")"),
       rejection("7", FailureCode::invalidArguments, badPane)},
  });
}

TEST(CommandTest, NamesAndPanes) {
  // The inner braces build the Command around its payload. The argument values, such as "x" and 5,
  // do not affect the name, and they are not checked because no decoding takes place.
  const std::vector<std::pair<Command, std::string_view>> names = {
      {{Command::Ping{}}, "ping"},
      {{Command::Frontmost{}}, "frontmost"},
      {{Command::ListApps{}}, "listApps"},
      {{Command::MachineId{}}, "machineId"},
      {{Command::Hide{"x"}}, "hide"},
      {{Command::AppIcon{"x", 5}}, "appIcon"},
      {{Command::OpenSettings{SettingsPane::notifications}}, "openSettings"},
  };
  for (const auto& [command, name] : names) EXPECT_EQ(command.name(), name);

  // One row holds all the texts of a pane, so a new pane needs one more row here.
  struct PaneCase {
    SettingsPane pane;
    std::string_view raw;
    std::string_view url;
  };
  const std::vector<PaneCase> panes = {
      {SettingsPane::loginItems, "loginItems",
       "x-apple.systempreferences:com.apple.LoginItems-Settings.extension"},
      {SettingsPane::notifications, "notifications",
       "x-apple.systempreferences:com.apple.Notifications-Settings.extension"},
  };
  for (const PaneCase& c : panes) {
    EXPECT_EQ(SettingsPanes::rawValue(c.pane), c.raw);
    // Feeds the expected raw text back in, which proves the round trip for each listed pane.
    EXPECT_EQ(SettingsPanes::fromRawValue(c.raw), c.pane);
    EXPECT_EQ(SettingsPanes::url(c.pane), c.url);
  }
  // Unknown text must give nothing, whether it differs only in case or is empty.
  EXPECT_EQ(SettingsPanes::fromRawValue("Notifications"), std::nullopt);
  EXPECT_EQ(SettingsPanes::fromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace adapter
