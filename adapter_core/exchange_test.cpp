// Tests of the exchange mode rules: mode recognition, usage errors, the path rule, reason words.
#include "adapter_core/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace adapter {
namespace {

using RequestResult = std::optional<std::variant<Exchange::Request, Exchange::UsageError>>;

constexpr const char* program = "/Applications/Host.app/Contents/MacOS/mac-adapter";
constexpr const char* notes = "/Applications/Notes.app/Contents";
constexpr const char* tool = "/Volumes/Data/Build/Tool.app/Contents";

Exchange::UsageError usage(std::string message) { return {std::move(message)}; }

TEST(ExchangeTest, RequestRecognisesTheModeAndValidatesArguments) {
  struct Case {
    std::vector<std::string> arguments;
    RequestResult expected;
  };
  const std::string eAcute = "/Caf\xC3\xA9.app/Contents";
  const std::string eCombining = "/Cafe\xCC\x81.app/Contents";
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{program}, std::nullopt},
      {{program, "Exchange", notes, tool}, std::nullopt},
      {{program, "--help"}, std::nullopt},
      {{program, "exchange"}, usage("exchange takes two paths, not 0.")},
      {{program, "exchange", notes}, usage("exchange takes two paths, not 1.")},
      {{program, "exchange", notes, tool, notes}, usage("exchange takes two paths, not 3.")},
      {{program, "exchange", "relative.app/Contents", tool},
       usage("each path must be an absolute <name>.app/Contents path.")},
      {{program, "exchange", notes, "/Tool.app/Contents/"},
       usage("each path must be an absolute <name>.app/Contents path.")},
      {{program, "exchange", "bad", "worse"},
       usage("each path must be an absolute <name>.app/Contents path.")},
      {{program, "exchange", notes, notes}, usage("the two paths must differ.")},
      {{program, "exchange", eAcute, eCombining}, usage("the two paths must differ.")},
      {{program, "exchange", notes, "/Applications/notes.app/Contents"},
       Exchange::Request{notes, "/Applications/notes.app/Contents"}},
      {{program, "exchange", notes, tool}, Exchange::Request{notes, tool}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exchange::request(c.arguments), c.expected) << testing::PrintToString(c.arguments);
  }
}

TEST(ExchangeTest, IsBundleContents) {
  struct Case {
    std::string path;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"/Applications/Notes.app/Contents", true},
      {"/Notes.app/Contents", true},
      {"/Volumes/Data/Build/Tool.app/Contents", true},
      {"/x/..app/Contents", true},
      {"/Outer.app/Inner.app/Contents", true},
      {"Applications/Notes.app/Contents", false},
      {"/Applications/Notes.app/Contents/", false},
      {"/Applications//Notes.app/Contents", false},
      {"//Notes.app/Contents", false},
      {"/Applications/../Notes.app/Contents", false},
      {"/Applications/./Notes.app/Contents", false},
      {"/Applications/Notes.app/Contents/..", false},
      {"/Applications/.app/Contents", false},
      {"/Applications/Notes.APP/Contents", false},
      {"/Applications/Notes.app/contents", false},
      {"/Applications/Notes/Contents", false},
      {"/Notes.app/Contents/Contents", false},
      {"/Contents", false},
      {"/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exchange::isBundleContents(c.path), c.accepted) << c.path;
  }
}

TEST(ExchangeTest, ReasonWordsAreTheCLibraryNamesOfThePlatformNumbers) {
  std::set<std::string> words;
  for (const auto& [value, word] : Exchange::errnoNames()) {
    words.insert(word);
    EXPECT_EQ(Exchange::reason(value), word);
#if defined(__GLIBC__)
    std::string expected = ::strerrorname_np(value);
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // One number, two names here: the answer keeps the name parents are told of.
    if (value == ENOTSUP && expected == "eopnotsupp") expected = "enotsup";
    EXPECT_EQ(word, expected) << value;
#endif
  }
  EXPECT_EQ(words, (std::set<std::string>{"eacces", "ebusy", "edquot", "einval", "eio", "eisdir",
                                          "eloop", "enametoolong", "enoent", "enospc", "enotdir",
                                          "enotempty", "enotsup", "eperm", "erofs", "exdev"}));

  EXPECT_EQ(Exchange::reason(EAGAIN), "errno_" + std::to_string(EAGAIN));
  EXPECT_EQ(Exchange::reason(0), "errno_0");
  EXPECT_EQ(Exchange::reason(-1), "errno_-1");
}

TEST(ExchangeTest, PerformCallsTheSwapOnceAndWordsTheAnswer) {
  struct Case {
    std::int32_t swapResult;
    Exchange::Answer expected;
    std::string line;
  };
  const std::vector<Case> cases = {
      {0, Exchange::Answer::exchanged(), "exchanged"},
      {EXDEV, Exchange::Answer::refused("exdev"), "refused exdev"},
      {ENOENT, Exchange::Answer::refused("enoent"), "refused enoent"},
      {35000, Exchange::Answer::refused("errno_35000"), "refused errno_35000"},
  };
  const Exchange::Request request{notes, tool};
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> calls;
    const Exchange::Answer answer =
        Exchange::perform(request, [&](const std::string& from, const std::string& to) {
          calls.emplace_back(from, to);
          return c.swapResult;
        });
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(answer.line(), c.line);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{notes, tool}}));
  }
}

}  // namespace
}  // namespace adapter
