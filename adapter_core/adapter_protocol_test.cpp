// Tests of the wire protocol: failure codes, the records' json forms and the message builders.
#include "adapter_core/adapter_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace adapter {
namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// The expected values are literals, so changing a constant on one side alone shows up here.
TEST(AdapterProtocolConstants, HaveTheirWireValues) {
  EXPECT_EQ(AdapterProtocol::version, 1);
  EXPECT_EQ(AdapterProtocol::os, "macos");
  EXPECT_EQ(AdapterProtocol::maxLineBytes, 262144);
  EXPECT_EQ(AdapterProtocol::unknownCommandId, "");
}

// rawValue indexes an array of texts by the enum's number, so inserting or reordering a case
// without moving its text would give every later code the wrong one. Pairing each case with its
// text by hand catches that.
TEST(FailureCodesTest, RawValuesInDeclaredOrder) {
  const std::pair<FailureCode, std::string_view> expected[] = {
      {FailureCode::lineTooLong, "line_too_long"},
      {FailureCode::invalidJSON, "invalid_json"},
      {FailureCode::invalidCommand, "invalid_command"},
      {FailureCode::unknownCommand, "unknown_command"},
      {FailureCode::invalidArguments, "invalid_arguments"},
      {FailureCode::machineIdUnavailable, "machine_id_unavailable"},
      {FailureCode::commandFailed, "command_failed"}};
  // An assertion that stops the test, because the loop below uses the table's indices on allCases
  // and would read past its end if the table were longer.
  ASSERT_EQ(FailureCodes::allCases.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(FailureCodes::allCases[i], expected[i].first);
    EXPECT_EQ(FailureCodes::rawValue(expected[i].first), expected[i].second);
    // The way back searches allCases through rawValue, so this closes the round trip;
    // "command_failed" is found only after the six other texts have been compared.
    EXPECT_EQ(FailureCodes::fromRawValue(expected[i].second), expected[i].first);
  }
}

// The comparison covers the whole text: "command_faile" is one byte short and "command_failed\n"
// one byte too long, so neither prefix matching nor trimming would pass. "invalidJSON" is the
// enumerator's spelling, not the wire's.
TEST(FailureCodesTest, FromRawValueMatchesExactly) {
  for (std::string_view raw :
       {"", "LINE_TOO_LONG", "Invalid_json", " invalid_json", "invalid_json ", "invalid-json",
        "invalidJSON", "command_faile", "command_failed\n"}) {
    EXPECT_EQ(FailureCodes::fromRawValue(raw), std::nullopt) << raw;
  }
}

TEST(AdapterFailureTest, CarriesCodeAndMessage) {
  const AdapterFailure failure(FailureCode::invalidArguments, "size must be a whole number.");
  EXPECT_EQ(failure.code, FailureCode::invalidArguments);
  // what() points into the message's own buffer, so the characters are compared, and the pointer
  // is good only while the failure lives and its message is unchanged.
  EXPECT_STREQ(failure.what(), "size must be a whole number.");
  EXPECT_EQ(failure, AdapterFailure(FailureCode::invalidArguments, "size must be a whole number."));
  // Each inequality changes one member and keeps the other, so equality has to look at both.
  EXPECT_FALSE(failure == AdapterFailure(FailureCode::commandFailed, failure.message));
  EXPECT_FALSE(failure == AdapterFailure(failure.code, "Another message."));
}

TEST(FrontmostAppTest, JsonHasAllFiveKeys) {
  // Positional initialisation follows the declared order: bundleId, name, pid, atMs.
  const FrontmostApp app{"com.example.editor", "Editor", 412, 1700000000123};
  // Objects compare by key, so the members may be listed in any order here. The time does not fit
  // in 32 bits and is therefore given the type of atMs explicitly.
  EXPECT_EQ(app.json(), JSONValue(Object{{"type", "frontmost"},
                                         {"bundleId", "com.example.editor"},
                                         {"name", "Editor"},
                                         {"pid", 412},
                                         {"atMs", std::int64_t{1700000000123}}}));
  // On the wire the order is fixed: keys ascend, which puts atMs first and type last, and a line
  // feed ends the line.
  EXPECT_EQ(app.json().protocolLine(),
            "{\"atMs\":1700000000123,\"bundleId\":\"com.example.editor\",\"name\":\"Editor\","
            "\"pid\":412,\"type\":\"frontmost\"}\n");
}

TEST(FrontmostAppTest, AbsentFieldsAreNull) {
  const FrontmostApp anonymous{std::nullopt, std::nullopt, 7, 0};
  const JSONValue json = anonymous.json();
  // Stops the test before the next line would dereference a null pointer.
  ASSERT_NE(json.objectValue(), nullptr);
  EXPECT_EQ(json.objectValue()->size(), 5u);
  // A lookup gives a null pointer for a missing key, while a key that holds JSON null gives a
  // pointer to a null value. Absent fields must be the second kind, so that all five keys are
  // present.
  ASSERT_NE(json["bundleId"], nullptr);
  EXPECT_TRUE(json["bundleId"]->isNull());
  ASSERT_NE(json["name"], nullptr);
  EXPECT_TRUE(json["name"]->isNull());
  EXPECT_EQ(json.protocolLine(),
            "{\"atMs\":0,\"bundleId\":null,\"name\":null,\"pid\":7,\"type\":\"frontmost\"}\n");

  const FrontmostApp nameOnly{std::nullopt, "Tool", 8, 1};
  EXPECT_TRUE(nameOnly.json()["bundleId"]->isNull());
  EXPECT_EQ(nameOnly.json()["name"]->stringValue(), "Tool");
}

TEST(FrontmostAppTest, EventAndCommandValueAreTheSameObject) {
  const FrontmostApp app{"com.example.mail", "Mail", 99, 5};
  // The record is nested unchanged: the outer type is "result" and the inner one stays
  // "frontmost".
  const JSONValue result = Messages::success("3", app.json());
  EXPECT_EQ(*result["value"], app.json());
  // The lookup returns a pointer, on which plain brackets would be pointer arithmetic, hence the
  // operator called by name.
  EXPECT_EQ(result["value"]->operator[]("type")->stringValue(), "frontmost");
}

TEST(HideOutcomeTest, Json) {
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ((HideOutcome{true, false}.json().protocolLine()),
            "{\"hidden\":true,\"running\":false}\n");
  EXPECT_EQ((HideOutcome{false, true}.json()),
            JSONValue(Object{{"hidden", false}, {"running", true}}));
}

TEST(InstalledAppTest, Json) {
  const InstalledApp app{"com.example.browser", "Browser", "/Applications/Browser.app", true};
  // isBrowser is the last field of the struct but the second key on the wire, since keys are
  // sorted.
  EXPECT_EQ(app.json().protocolLine(),
            "{\"bundleId\":\"com.example.browser\",\"isBrowser\":true,\"name\":\"Browser\","
            "\"path\":\"/Applications/Browser.app\"}\n");
}

TEST(MessagesTest, Ready) {
  EXPECT_EQ(Messages::ready("14.2.1").protocolLine(),
            "{\"os\":\"macos\",\"osVersion\":\"14.2.1\",\"protocol\":1,\"type\":\"ready\"}\n");
}

TEST(MessagesTest, OsVersionStringWritesEveryPart) {
  // Zero parts are written too, so {13, 6, 0} gives "13.6.0" and not "13.6".
  const std::pair<OSVersion, std::string> cases[] = {
      {{13, 6, 0}, "13.6.0"}, {{14, 0, 0}, "14.0.0"}, {{10, 15, 7}, "10.15.7"},
      {{6, 1, 0}, "6.1.0"},   {{0, 0, 0}, "0.0.0"},   {{26, 10, 123}, "26.10.123"}};
  for (const auto& [version, text] : cases) EXPECT_EQ(Messages::osVersionString(version), text);
}

TEST(MessagesTest, SuccessWithPingValue) {
  EXPECT_EQ(Messages::success("42", Object{{"pong", true}}).protocolLine(),
            "{\"id\":\"42\",\"ok\":true,\"type\":\"result\",\"value\":{\"pong\":true}}\n");
}

TEST(MessagesTest, SuccessCarriesNullAndListValues) {
  EXPECT_EQ(Messages::success("a", nullptr).protocolLine(),
            "{\"id\":\"a\",\"ok\":true,\"type\":\"result\",\"value\":null}\n");
  // A list without entries must stay [] and not turn into null.
  const JSONValue emptyList = Messages::success("b", Object{{"apps", Array{}}});
  EXPECT_EQ(emptyList.protocolLine(),
            "{\"id\":\"b\",\"ok\":true,\"type\":\"result\",\"value\":{\"apps\":[]}}\n");
  // A success has no error key at all, just as a failure has no value key.
  EXPECT_EQ(emptyList["error"], nullptr);
}

TEST(MessagesTest, Failure) {
  const JSONValue message = Messages::failure(
      "9", AdapterFailure(FailureCode::unknownCommand, "Unknown command \"x/y\"."));
  // The message's quotes are escaped when the line is written, whereas the slash stays as it is.
  EXPECT_EQ(message.protocolLine(),
            "{\"error\":{\"code\":\"unknown_command\",\"message\":\"Unknown command "
            "\\\"x/y\\\".\"},\"id\":\"9\",\"ok\":false,\"type\":\"result\"}\n");
  EXPECT_EQ(message["value"], nullptr);
}

TEST(MessagesTest, FailureWithUnknownIdHasEmptyStringId) {
  const JSONValue message =
      Messages::failure(AdapterProtocol::unknownCommandId,
                        AdapterFailure(FailureCode::invalidJSON, "The line is not valid JSON."));
  // The id key is written even when no id was read, so a failure keeps the same four keys.
  ASSERT_NE(message["id"], nullptr);
  EXPECT_EQ(message["id"]->stringValue(), "");
  EXPECT_EQ(message.protocolLine(),
            "{\"error\":{\"code\":\"invalid_json\",\"message\":\"The line is not valid JSON.\"},"
            "\"id\":\"\",\"ok\":false,\"type\":\"result\"}\n");
}

TEST(MessagesTest, IdIsKeptExactly) {
  // Covers characters that need escaping and a two-byte UTF-8 letter; the id must survive writing
  // and parsing byte for byte.
  const std::string id = "id with \"quotes\", / and \xC3\xA9";
  EXPECT_EQ(
      JSONValue::parse(Messages::success(id, true).protocolLine())->operator[]("id")->stringValue(),
      id);
}

}  // namespace
}  // namespace adapter
