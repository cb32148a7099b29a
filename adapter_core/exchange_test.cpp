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

// Checks the exchange rules with tables of cases, and with lambdas in place of the real swap and
// directory comparison, so no file is touched and the paths need not exist. request() results are
// compared as whole values, so a usage error must match in its exact message. The perform() tests
// record what the lambdas receive, which shows both the order of the arguments and the number of
// calls. The reason word test takes its numbers from the platform it runs on and has extra checks
// for glibc and for macOS.
constexpr const char* program = "/Applications/Host.app/Contents/MacOS/mac-adapter";
constexpr const char* notes = "/Applications/Notes.app/Contents";
constexpr const char* tool = "/Volumes/Data/Build/Tool.app/Contents";

Exchange::UsageError usage(std::string message) { return {std::move(message)}; }

TEST(ExchangeTest, RequestRecognisesTheModeAndValidatesArguments) {
  struct Case {
    std::vector<std::string> arguments;
    RequestResult expected;
  };
  // The same é in two encodings: C3 A9 is the single character U+00E9, while e followed by CC 81
  // is a plain e with the combining accent U+0301. The paths differ as bytes but must be refused
  // as equal.
  const std::string eAcute = "/Caf\xC3\xA9.app/Contents";
  const std::string eCombining = "/Cafe\xCC\x81.app/Contents";
  // The rows follow the order of the checks in request(): mode word, path count, path form, then
  // difference. The count leaves out the program and the mode word. A missing mode word, or
  // Exchange with a capital, gives nothing rather than an error. Notes.app and notes.app are
  // accepted as two paths, because text alone cannot tell whether the file system ignores case.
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

TEST(ExchangeTest, OneDirectoryUnderTwoNamesIsRefusedAsAnInvalidArgumentWithoutASwap) {
  struct Case {
    bool same;
    Exchange::Answer expected;
    int swaps;
  };
  // With same true the swap must not run at all, although the lambda would return 0 and the answer
  // would then be "exchanged".
  const std::vector<Case> cases = {
      {true, Exchange::Answer::refused("einval"), 0},
      {false, Exchange::Answer::exchanged(), 1},
  };
  const std::string lowerCase = "/Applications/notes.app/Contents";
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> asked;
    int swaps = 0;
    const auto answer = Exchange::perform(
        Exchange::Request{notes, lowerCase},
        [&](const std::string&, const std::string&) {
          ++swaps;
          return 0;
        },
        [&](const std::string& from, const std::string& to) {
          asked.emplace_back(from, to);
          return c.same;
        });
    EXPECT_EQ(answer, c.expected) << c.same;
    EXPECT_EQ(swaps, c.swaps) << c.same;
    // The comparison is asked exactly once in both cases, with from before to.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{notes, lowerCase}}));
  }
}

TEST(ExchangeTest, IsBundleContents) {
  struct Case {
    std::string path;
    bool accepted;
  };
  // "..app" is accepted because the dot rule refuses only a whole piece of "." or "..". Only the
  // piece just before Contents has to be a bundle name, so Outer.app may hold Inner.app. Refused
  // are .app with nothing before it, the wrong letter case in .APP or contents, and
  // /Notes.app/Contents/Contents, where the piece before the last is not a bundle name.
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
  // Gathers the table's words so that the comparison below finds a missing word as well as an
  // extra one.
  std::set<std::string> words;
  for (const auto& [value, word] : Exchange::errnoNames()) {
    words.insert(word);
    EXPECT_EQ(Exchange::reason(value), word);
#if defined(__GLIBC__)
    // strerrorname_np gives the symbol of a number, such as "EACCES", which in lower case must be
    // the table's word.
    std::string expected = ::strerrorname_np(value);
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, and plain char may be signed.
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // One number, two names here: the answer keeps the name parents are told of.
    if (value == ENOTSUP && expected == "eopnotsupp") expected = "enotsup";
    EXPECT_EQ(word, expected) << value;
#endif
  }
  std::set<std::string> expectedWords = {
      "eacces", "ebusy",  "edquot",  "einval",    "eio",     "eisdir", "eloop", "enametoolong",
      "enoent", "enospc", "enotdir", "enotempty", "enotsup", "eperm",  "erofs", "exdev"};
  // EOPNOTSUPP has a word of its own only where it has a number of its own (Darwin's 102 beside
  // ENOTSUP's 45); where the two share one (Linux), that number is "enotsup".
  if (EOPNOTSUPP != ENOTSUP) expectedWords.insert("eopnotsupp");
  EXPECT_EQ(words, expectedWords);
  EXPECT_EQ(Exchange::reason(ENOTSUP), "enotsup");
  EXPECT_EQ(Exchange::reason(EOPNOTSUPP), EOPNOTSUPP != ENOTSUP ? "eopnotsupp" : "enotsup");
#if defined(__APPLE__)
  // The numbers on a Mac, which parents may see spelled out when a word is missing.
  const std::vector<std::pair<std::int32_t, std::string>> darwin = {
      {1, "eperm"},   {2, "enoent"},      {5, "eio"},     {13, "eacces"},       {16, "ebusy"},
      {18, "exdev"},  {20, "enotdir"},    {21, "eisdir"}, {22, "einval"},       {28, "enospc"},
      {30, "erofs"},  {45, "enotsup"},    {62, "eloop"},  {63, "enametoolong"}, {66, "enotempty"},
      {69, "edquot"}, {102, "eopnotsupp"}};
  for (const auto& [value, word] : darwin) EXPECT_EQ(Exchange::reason(value), word) << value;
#endif

  // Values outside the table are written in decimal after "errno_", with the sign kept for
  // negatives. perform() itself never asks for the reason of 0, since 0 means success.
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
  // 35000 has no table entry, so the last row follows the numeric fallback all the way into the
  // answer line.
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
    // The single entry shows that a refusal is not retried and that from and to are passed on in
    // their given order.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{notes, tool}}));
  }
}

}  // namespace
}  // namespace adapter
