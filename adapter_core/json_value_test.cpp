// Tests of JSONValue: reading text, the accessors, equality and the protocol-line writer.
#include "adapter_core/json_value.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace adapter {

// Shows values as their JSON text in failure messages.
[[maybe_unused]] static void PrintTo(const JSONValue& value, std::ostream* os) {
  // Shared by reference with the writer, so when writeTo() throws, this string still holds what
  // was written so far, cut to length by TextWriter's destructor before the handler runs.
  std::string text;
  try {
    value.writeTo(text);
  } catch (const JSONEncodeError&) {
    // The mark follows the partial text. For an array of 1 and "\xFF" the message reads
    // [1,"\xFF"<not UTF-8>, because writeString() validates after it has written the closing
    // quote.
    text += "<not UTF-8>";
  }
  *os << text;
}

namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// Compares unequal even to itself, so tests of it check for null output, an empty result or
// EXPECT_NE.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// --- Parsing -------------------------------------------------------------------------

struct ParseCase {
  std::string text;
  // Rows give plain C++ values; the implicit constructors of JSONValue pick the case, so 2 expects
  // an Int and 2.0 a Double.
  JSONValue expected;
};

class JSONValueParsesTo : public testing::TestWithParam<ParseCase> {};

// Variant equality compares the case before the payload at every depth, so an Int where a Double
// is expected fails even deep inside an array. It treats 0.0 and -0.0 as equal, however, which is
// why the sign has its own test below.
TEST_P(JSONValueParsesTo, GivesTheExpectedValueWithTheExpectedCases) {
  const std::optional<JSONValue> parsed = JSONValue::parse(GetParam().text);
  // Fatal, because the next lines dereference the optional.
  ASSERT_TRUE(parsed.has_value()) << GetParam().text;
  EXPECT_EQ(*parsed, GetParam().expected) << GetParam().text;
  EXPECT_EQ(parsed->kind(), GetParam().expected.kind()) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Values, JSONValueParsesTo,
    testing::Values(ParseCase{R"({"a":1})", Object{{"a", 1}}},
                    ParseCase{R"({"a":1.5})", Object{{"a", 1.5}}},
                    ParseCase{R"({"a":true})", Object{{"a", true}}},
                    ParseCase{R"([1,"x",null,[],{}])", Array{1, "x", nullptr, Array{}, Object{}}},
                    ParseCase{"5", 5}, ParseCase{R"("text")", "text"}, ParseCase{"null", nullptr},
                    ParseCase{"false", false},
                    ParseCase{" \t\r\n {\"a\" : [ 1 , 2 ] } \r\n ", Object{{"a", Array{1, 2}}}},
                    ParseCase{"{\"type\":\"command\",\"id\":\"7\"}\r",
                              Object{{"type", "command"}, {"id", "7"}}},
                    ParseCase{R"({"b":{"c":[{"d":null}]}})",
                              Object{{"b", Object{{"c", Array{Object{{"d", nullptr}}}}}}}},
                    ParseCase{R"({"a":1,"a":2})", Object{{"a", 1}}},
                    ParseCase{R"("a\/b\n\u00e9\ud83d\ude00\u0000")",
                              std::string("a/b\n\xC3\xA9\xF0\x9F\x98\x80\0", 11)},
                    ParseCase{"\"\xE2\x82\xAC\"", "\xE2\x82\xAC"},
                    ParseCase{R"({"":0})", Object{{"", 0}}}));

// Numbers: integers in the signed 64-bit range are Int, every other number Double.
INSTANTIATE_TEST_SUITE_P(
    Numbers, JSONValueParsesTo,
    testing::Values(ParseCase{"0", 0}, ParseCase{"-7", -7},
                    ParseCase{"9223372036854775807", kInt64Max},
                    ParseCase{"-9223372036854775808", kInt64Min},
                    ParseCase{"9223372036854775808", 9223372036854775808.0},
                    ParseCase{"18446744073709551615", 18446744073709551615.0},
                    ParseCase{"2.5", 2.5}, ParseCase{"2.0", 2.0}, ParseCase{"1e2", 100.0},
                    ParseCase{"-0.0", -0.0}, ParseCase{"5e-324", 5e-324},
                    ParseCase{"1.7976931348623157e308", 1.7976931348623157e308},
                    ParseCase{"1e-400", 0.0}));

// The table row for -0.0 would also pass for 0.0, since the two compare equal; only the sign bit
// tells them apart.
TEST(JSONValueParse, NegativeZeroKeepsItsSign) {
  const std::optional<JSONValue> parsed = JSONValue::parse("-0.0");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(std::signbit(*parsed->doubleValue()));
}

// The parameter is a std::string rather than a C string so that a row can carry a zero byte inside
// the text, as the one with "1\0" and length 2 does.
class JSONValueFailsToParse : public testing::TestWithParam<std::string> {};

TEST_P(JSONValueFailsToParse, GivesNothing) {
  EXPECT_FALSE(JSONValue::parse(GetParam()).has_value());
}

// The empty text is turned away before the reader is touched; white space alone goes through the
// reader and fails there. Raw control characters inside a string, here 0x01 and a tab, must be
// refused although their escaped forms are valid.
INSTANTIATE_TEST_SUITE_P(Invalid, JSONValueFailsToParse,
                         testing::Values("", "   ", "\r\n", "{", R"({"a":})", R"({"a" 1})", "[1,]",
                                         "[1 2]", R"({a:1})", "'x'", "tru", "01", "1.", ".5", "+1",
                                         "NaN", "Infinity", "1 2", "{} x", R"("unterminated)",
                                         std::string("\"a\x01\""), std::string("\"a\tb\""),
                                         std::string("1\0", 2), "\xEF\xBB\xBF{}"));

// The raw byte rows cover a lead byte without its continuation (C3), an encoded surrogate (ED A0
// 80), a five-byte form (F8), an overlong solidus (C0 AF) and bytes that never occur in UTF-8 (FF,
// FE), the last one in a key. The escape rows cover a lone high or low surrogate, bad hex digits
// and an unknown escape letter.
INSTANTIATE_TEST_SUITE_P(InvalidUnicode, JSONValueFailsToParse,
                         testing::Values("\"\xC3\"", "\"\xC3\x28\"", "\"\xED\xA0\x80\"",
                                         "\"\xF8\x88\x80\x80\x80\"", "\"\xC0\xAF\"", "\"\xFF\"",
                                         "{\"\xFE\":1}", R"("\ud800")", R"("\udc00")",
                                         R"("\ud800x")", R"("\uZZZZ")", R"("\x")"));

// Numbers beyond the double range cannot be held.
INSTANTIATE_TEST_SUITE_P(Unrepresentable, JSONValueFailsToParse,
                         testing::Values("1e400", "-1e400"));

// Newer readers refuse these under another error name than older ones; every release must
// give the same doubles.
TEST(JSONValueParse, IntegersBeyond64BitsAreDoubles) {
  // Most rows take the second path through parse(): the reader refuses the number,
  // widenBigIntegers() appends ".0", and the changed text is parsed again. For
  // -9223372036854775809 the 19 digits are as many as the limit's, so they are compared as text,
  // and ...809 is greater than ...808. 18446744073709551616 has 20 digits and is beyond the limit
  // by length alone. The row ending in ...808 equals the limit and must stay Int.
  struct Case {
    std::string text;
    JSONValue expected;
  } cases[] = {
      {"-9223372036854775809", JSONValue(-9223372036854775809.0)},
      {"18446744073709551616", JSONValue(18446744073709551616.0)},
      {"123456789012345678901234567890", JSONValue(123456789012345678901234567890.0)},
      {R"({"s":"18446744073709551616","n":[-99999999999999999999,7]})",
       JSONValue(JSONValue::Object{
           {"s", "18446744073709551616"},
           {"n", JSONValue::Array{JSONValue(-99999999999999999999.0), JSONValue(7)}}})},
      {"-9223372036854775808", JSONValue(std::numeric_limits<std::int64_t>::min())},
      // Fraction and exponent digits belong to their number, however many there are.
      {"[18446744073709551616,0.12345678901234567890123]",
       JSONValue(JSONValue::Array{JSONValue(18446744073709551616.0),
                                  JSONValue(0.12345678901234567890123)})},
      {"[2.500000000000000000001,-18446744073709551616,1E+000000000000000000002]",
       JSONValue(
           JSONValue::Array{JSONValue(2.5), JSONValue(-18446744073709551616.0), JSONValue(100.0)})},
      {"[99999999999999999999,1e-000000000000000000001,-0.000000000000000000001e5]",
       JSONValue(JSONValue::Array{JSONValue(99999999999999999999.0), JSONValue(0.1),
                                  JSONValue(-0.000000000000000000001e5)})},
  };
  for (const auto& c : cases) {
    auto parsed = JSONValue::parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
  // A command whose extra key holds such a number is still answered under its own id.
  auto command = JSONValue::parse(R"({"id":"p","n":18446744073709551616,"escaped":"a\"1e999"})");
  // The big number forces the widening pass, which has to copy the string with the escaped quote
  // unchanged: a backslash makes it step over two characters, so that quote does not end the
  // string.
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(*(*command)["id"], JSONValue("p"));
  // Widening never makes invalid text valid.
  for (const char* invalid :
       {"[18446744073709551616,0.]", "[18446744073709551616,1e]", "[18446744073709551616,.5]",
        "[018446744073709551616]", "[18446744073709551616-1]", "[-]"}) {
    // The pass adds ".0" to the big integer but copies the broken part as it stands, so the second
    // parse still refuses it: "0." stays "0.", and the leading zero in 018446744073709551616.0
    // remains. "[-]" has no digits to widen, so its size does not change and it is not parsed
    // again.
    EXPECT_FALSE(JSONValue::parse(invalid).has_value()) << invalid;
  }
}

// The reader has to refuse these texts itself. parse() returns before fromElement() runs, so the
// recursive conversion never meets such a depth.
TEST(JSONValueParse, NestingDeeperThanTheLimitFailsCleanly) {
  EXPECT_FALSE(JSONValue::parse(std::string(100000, '[')).has_value());
  // Properly closed, so depth is the one reason left to refuse it; the text above is unterminated
  // as well.
  EXPECT_FALSE(JSONValue::parse(std::string(100000, '[') + std::string(100000, ']')).has_value());
  std::string objects;
  for (int i = 0; i < 5000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(5000, '}');
  EXPECT_FALSE(JSONValue::parse(objects).has_value());
}

/// A text whose deepest value stands at `levels`: objects and arrays in turn around a 1.
std::string nestedText(std::size_t levels) {
  // Odd levels are objects and even ones arrays, so 3 gives {"a":[1]} and 1 gives a bare 1.
  // `levels` must be at least 1: the closing loop starts at levels - 1, which would wrap around
  // for 0.
  std::string text;
  for (std::size_t level = 1; level < levels; ++level) text += level % 2 ? "{\"a\":" : "[";
  text += '1';
  // Closes from the innermost level outwards, choosing the bracket by the same parity as the
  // opening loop; otherwise the brackets would not match.
  for (std::size_t level = levels - 1; level >= 1; --level) text += level % 2 ? '}' : ']';
  return text;
}

// A scalar counts as a level of its own: 127 containers around a 1 reach level 128 and pass, and
// 128 containers around a 1 fail. Empty arrays hold nothing deeper, so 128 of them still pass and
// 129 do not.
TEST(JSONValueParse, NestingIsAcceptedUpToTheLimitOnly) {
  const std::size_t limit = JSONValue::maxNesting;
  // Far longer than the 4096 bytes a reader starts with, so the padded rows need a grown buffer.
  // Leading white space adds no nesting.
  const std::string padding(100000, ' ');
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {nestedText(limit), true},
      {nestedText(limit + 1), false},
      {std::string(limit, '[') + std::string(limit, ']'), true},
      {std::string(limit + 1, '[') + std::string(limit + 1, ']'), false},
      // A reader that grew for a long line keeps its limit.
      {padding + nestedText(limit + 1), false},
      {padding + nestedText(limit), true},
  };
  for (const auto& c : cases) {
    // The message is cut because the padded texts run to more than 100000 characters.
    EXPECT_EQ(JSONValue::parse(c.text).has_value(), c.accepted) << c.text.substr(0, 200);
  }
}

// The adapter reads, answers and lets go of command lines on threads with a Mac's 512 KiB
// stack; the deepest value it accepts must be read, written, compared and destroyed there,
// each of them by recursion.
TEST(JSONValueParse, TheDeepestAcceptedTextFitsASecondaryThreadStack) {
  // Carries the input to the thread and the results back. It lives on this test's stack, which is
  // fine because the test joins the thread before reading the results or returning.
  struct Work {
    std::string text = nestedText(JSONValue::maxNesting);
    std::string written;
    bool parsed = false;
    bool equal = false;
  } work;
  pthread_attr_t attributes;
  ASSERT_EQ(::pthread_attr_init(&attributes), 0);
  ASSERT_EQ(::pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  const int started = ::pthread_create(
      &thread, &attributes,
      [](void* context) -> void* {
        // The thread records results instead of asserting: fatal assertions need a function
        // returning void, and this one returns a pointer.
        auto& w = *static_cast<Work*>(context);
        // Declared inside the thread function so that its destruction, which recurses too, also
        // happens on the small stack. The reader is per thread, so this call allocates a new one
        // here.
        std::optional<JSONValue> value = JSONValue::parse(w.text);
        w.parsed = value.has_value();
        if (value) {
          w.written = value->protocolLine();
          // Parses the written line, line feed included, into a second deep value, compares the
          // two and destroys the temporary, all on this stack.
          w.equal = JSONValue::parse(w.written) == value;
        }
        return nullptr;
      },
      &work);
  ::pthread_attr_destroy(&attributes);
  // Checked before the join, since the thread handle is meaningful only if creation succeeded, and
  // after the attributes are destroyed, so they are released in either case.
  ASSERT_EQ(started, 0);
  ::pthread_join(thread, nullptr);
  EXPECT_TRUE(work.parsed);
  // Byte equality holds because nestedText() is already in the writer's form: no white space, and
  // one key per object, so sorting changes nothing.
  EXPECT_EQ(work.written, work.text + "\n");
  EXPECT_TRUE(work.equal);
}

TEST(JSONValueParse, ReusedAcrossLongAndShortTexts) {
  // The per-thread reader keeps its buffers; a short text after a long one must not see
  // the long one's leftovers.
  std::string longText = "[\"" + std::string(100000, 'x') + "\"]";
  // Makes the reader grow and leaves a long, complete text in its buffer for the checks that
  // follow.
  ASSERT_TRUE(JSONValue::parse(longText).has_value());
  // These two characters are also the start of the long text, so a reader running on into old
  // buffer contents could find the rest of a valid array.
  EXPECT_FALSE(JSONValue::parse("[\"").has_value());
  EXPECT_EQ(JSONValue::parse("[1]"), JSONValue(Array{1}));
  // The view stops in the middle of the string while the memory behind it goes on to the closing
  // quote and bracket. Reading must end at the given size, not at the end of the underlying text.
  EXPECT_FALSE(JSONValue::parse(std::string_view(longText).substr(0, 50000)).has_value());
}

// --- Accessors -------------------------------------------------------------------

struct WholeNumberCase {
  JSONValue value;
  // Empty means the value has no whole-number reading.
  std::optional<std::int64_t> expected;
};

class JSONValueWholeNumber : public testing::TestWithParam<WholeNumberCase> {};

TEST_P(JSONValueWholeNumber, FollowsTheIntegerRule) {
  EXPECT_EQ(GetParam().value.wholeNumberValue(), GetParam().expected);
}

// The upper bound is exclusive: 2^63 is a double but no 64-bit integer, while 9223372036854774784,
// which is 2^63 - 1024, is the largest double below it and passes. The lower bound is inclusive,
// as -2^63 is the smallest Int; the next double below it fails. 5e-324 truncates to 0, which
// differs from it, so it counts as having a fraction. Booleans and numeric strings are not
// converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, JSONValueWholeNumber,
    testing::Values(
        WholeNumberCase{42, 42}, WholeNumberCase{kInt64Min, kInt64Min}, WholeNumberCase{64.0, 64},
        WholeNumberCase{64.5, std::nullopt}, WholeNumberCase{-0.0, 0}, WholeNumberCase{-3.0, -3},
        WholeNumberCase{9223372036854775808.0, std::nullopt},
        WholeNumberCase{-9223372036854775808.0, kInt64Min},
        WholeNumberCase{std::nextafter(-9223372036854775808.0, -kInfinity), std::nullopt},
        WholeNumberCase{9223372036854774784.0, 9223372036854774784},
        WholeNumberCase{kNaN, std::nullopt}, WholeNumberCase{kInfinity, std::nullopt},
        WholeNumberCase{-kInfinity, std::nullopt}, WholeNumberCase{5e-324, std::nullopt},
        WholeNumberCase{true, std::nullopt}, WholeNumberCase{"64", std::nullopt},
        WholeNumberCase{nullptr, std::nullopt}, WholeNumberCase{Array{1}, std::nullopt}));

// An accessor looks at the stored case alone, so no number is converted: Int 1 has no double
// value, and true has no integer value.
TEST(JSONValueAccessors, GiveOnlyTheirOwnCase) {
  const JSONValue number(1);
  EXPECT_EQ(number.intValue(), 1);
  EXPECT_EQ(number.doubleValue(), std::nullopt);
  EXPECT_EQ(number.boolValue(), std::nullopt);
  EXPECT_EQ(number.stringValue(), std::nullopt);
  EXPECT_EQ(JSONValue(true).boolValue(), true);
  EXPECT_EQ(JSONValue(true).intValue(), std::nullopt);
  // Relies on the const char* constructor: without it a string literal would convert to bool
  // before it would convert to a string class.
  EXPECT_EQ(JSONValue("1").stringValue(), "1");
  EXPECT_EQ(JSONValue("1").intValue(), std::nullopt);
  EXPECT_EQ(JSONValue(1.0).doubleValue(), 1.0);
  EXPECT_EQ(JSONValue(Object{}).arrayValue(), nullptr);
  EXPECT_EQ(JSONValue(Array{}).objectValue(), nullptr);
  EXPECT_TRUE(JSONValue().isNull());
  EXPECT_EQ(JSONValue(std::string_view("sv")).kind(), JSONValue::Kind::String);
}

TEST(JSONValueAccessors, KeyLookupOnlyFindsObjectMembers) {
  const JSONValue object(Object{{"a", 1}, {"b", Object{{"c", "d"}}}});
  // Fatal, because the lookup returns a pointer and the next line dereferences it.
  ASSERT_NE(object["a"], nullptr);
  EXPECT_EQ(*object["a"], JSONValue(1));
  EXPECT_EQ((*object["b"])["c"]->stringValue(), "d");
  EXPECT_EQ(object["c"], nullptr);
  EXPECT_EQ(object["A"], nullptr);
  // Elements and string contents are not keys; anything but an object gives a null pointer, so a
  // lookup needs no check of the case first.
  EXPECT_EQ(JSONValue(Array{"a"})["a"], nullptr);
  EXPECT_EQ(JSONValue("a")["a"], nullptr);
  EXPECT_EQ(JSONValue()["a"], nullptr);
}

// The nested containers are held by value, so replacing the first value must leave the copy's
// array and the object in it untouched.
TEST(JSONValueAccessors, CopiesAreIndependent) {
  JSONValue original(Array{Object{{"a", 1}}});
  JSONValue copy = original;
  original = JSONValue(Array{});
  EXPECT_EQ(copy, JSONValue(Array{Object{{"a", 1}}}));
}

// --- Equality --------------------------------------------------------------------

TEST(JSONValueEquality, NeedsTheSameCaseAndEqualPayloads) {
  EXPECT_NE(JSONValue(1), JSONValue(1.0));
  EXPECT_NE(JSONValue(true), JSONValue(1));
  EXPECT_NE(JSONValue("1"), JSONValue(1));
  EXPECT_NE(JSONValue(), JSONValue(false));
  EXPECT_NE(JSONValue(Array{}), JSONValue(Object{}));
  // Payloads follow the rules of double comparison, so the two zeros are equal and, on the next
  // line, NaN differs from itself. Code that must tell the zeros apart has to compare sign bits.
  EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
  EXPECT_NE(JSONValue(kNaN), JSONValue(kNaN));
  EXPECT_EQ(JSONValue(Array{1, 2}), JSONValue(Array{1, 2}));
  EXPECT_NE(JSONValue(Array{1, 2}), JSONValue(Array{2, 1}));
  // The map sorts its keys, so the order in which members are inserted leaves no trace in the
  // value.
  EXPECT_EQ(JSONValue(Object{{"a", 1}, {"b", 2}}), JSONValue(Object{{"b", 2}, {"a", 1}}));
  EXPECT_NE(JSONValue(Object{{"a", 1}}), JSONValue(Object{{"a", 1}, {"b", 2}}));
  EXPECT_NE(JSONValue(Object{{"a", 1}}), JSONValue(Object{{"a", 1.0}}));
  EXPECT_EQ(JSONValue(nullptr), JSONValue(JSONValue::Null{}));
}

// --- Writing ---------------------------------------------------------------------

struct WriteCase {
  JSONValue value;
  // The complete output with its final line feed, compared byte for byte.
  std::string line;
};

class JSONValueWritesAs : public testing::TestWithParam<WriteCase> {};

TEST_P(JSONValueWritesAs, ExactBytes) {
  EXPECT_EQ(GetParam().value.protocolLine(), GetParam().line);
}

// Key order comes from the map at each depth, not from the order in the rows. The key \xC3\xA9
// sorts last because std::string compares characters as unsigned bytes, which puts 0xC3 above the
// ASCII letters.
INSTANTIATE_TEST_SUITE_P(
    Shapes, JSONValueWritesAs,
    testing::Values(WriteCase{Object{{"type", "result"}, {"id", "1"}, {"ok", true}},
                              "{\"id\":\"1\",\"ok\":true,\"type\":\"result\"}\n"},
                    WriteCase{
                        Object{{"b", Object{{"z", 1}, {"a", Array{Object{{"y", 2}, {"x", 3}}}}}},
                               {"a", nullptr}},
                        "{\"a\":null,\"b\":{\"a\":[{\"x\":3,\"y\":2}],\"z\":1}}\n"},
                    // Byte order: upper case before lower case, a prefix before its extensions.
                    WriteCase{Object{{"b", 1}, {"B", 2}, {"ab", 3}, {"a", 4}, {"\xC3\xA9", 5}},
                              "{\"B\":2,\"a\":4,\"ab\":3,\"b\":1,\"\xC3\xA9\":5}\n"},
                    WriteCase{Array{true, false, nullptr, 0, -12, "", Array{}, Object{}},
                              "[true,false,null,0,-12,\"\",[],{}]\n"},
                    WriteCase{kInt64Min, "-9223372036854775808\n"},
                    WriteCase{kInt64Max, "9223372036854775807\n"}, WriteCase{nullptr, "null\n"},
                    WriteCase{Object{{"x", kNaN}, {"y", kInfinity}, {"z", -kInfinity}},
                              "{\"x\":null,\"y\":null,\"z\":null}\n"}));

// Byte 0x7F, the solidus and U+2028 pass through as they are; the escape table marks just the
// quote, the backslash and bytes below 0x20. In the first boundary row the line feed at index 7 is
// the last byte of the first word, the next eight bytes are skipped as a clean word, and the quote
// at index 16 is found by the byte loop. In the second the tab at index 8 is a tail of one byte.
INSTANTIATE_TEST_SUITE_P(
    Strings, JSONValueWritesAs,
    testing::Values(WriteCase{"a/b", "\"a/b\"\n"}, WriteCase{"line\nfeed", "\"line\\nfeed\"\n"},
                    WriteCase{"\"quoted\" \\ back", "\"\\\"quoted\\\" \\\\ back\"\n"},
                    WriteCase{"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"\n"},
                    WriteCase{std::string("\0\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\x7F\"\n"},
                    WriteCase{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                              "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"\n"},
                    WriteCase{"<tag> & 'it' \xE2\x80\xA8", "\"<tag> & 'it' \xE2\x80\xA8\"\n"},
                    // Escapes on both sides of the eight-byte boundaries of the fast scan.
                    WriteCase{"0123456\n89abcdef\"", "\"0123456\\n89abcdef\\\"\"\n"},
                    WriteCase{"01234567\t", "\"01234567\\t\"\n"},
                    WriteCase{Object{{"k\ney", "v"}}, "{\"k\\ney\":\"v\"}\n"}));

TEST(JSONValueWrite, EveryControlCharacterIsEscapedAndReadsBack) {
  for (int c = 0; c < 0x20; ++c) {
    // Puts the character at index 2 of a 13-byte text, inside the first eight-byte word, so the
    // word test has to notice each of the 32 values. Missing one would copy it raw.
    const std::string text = "ab" + std::string(1, static_cast<char>(c)) + "cdefghijkl";
    const std::string line = JSONValue(text).protocolLine();
    // The final line feed is left out, as it is itself below 0x20.
    for (char byte : line.substr(0, line.size() - 1)) {
      EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << "character " << c;
    }
    EXPECT_EQ(JSONValue::parse(line), JSONValue(text)) << "character " << c;
  }
}

TEST(JSONValueWrite, LongStringWithSparseEscapesReadsBack) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    // At i = 0 both conditions hold and the line feed wins. 37 and 53 are odd, so their multiples
    // fall on every position within an eight-byte word as the text goes on.
    text += (i % 37 == 0) ? '\n' : (i % 53 == 0) ? '"' : static_cast<char>('a' + i % 26);
  }
  // Two bytes with the high bit set, at the very end, make writeString() run its UTF-8 check over
  // the whole text; for pure ASCII it skips that check.
  text += "\xC3\xA9";
  const std::string line = JSONValue(Object{{"s", text}}).protocolLine();
  // The first line feed found must be the last character, so a raw one left inside the string
  // would show up here.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(JSONValue::parse(line), JSONValue(Object{{"s", text}}));
}

class JSONValueInvalidUTF8 : public testing::TestWithParam<std::string> {};

// Keys and string values go through the same writeString(), so the bad bytes are tried as a whole
// value, a nested value, an outer key and a nested key.
TEST_P(JSONValueInvalidUTF8, InAStringOrKeyThrows) {
  EXPECT_THROW(JSONValue(GetParam()).protocolLine(), JSONEncodeError);
  EXPECT_THROW(JSONValue(Array{1, Object{{"a", GetParam()}}}).protocolLine(), JSONEncodeError);
  EXPECT_THROW(JSONValue(Object{{GetParam(), 1}}).protocolLine(), JSONEncodeError);
  EXPECT_THROW(JSONValue(Object{{"a", Object{{GetParam(), 1}}}}).protocolLine(), JSONEncodeError);
}

// F4 90 80 80 would encode U+110000, just past the last code point. In the long row the byte 0x80
// stands at index 17, after two full words, so the byte loop must record its high bit or the check
// would be skipped.
INSTANTIATE_TEST_SUITE_P(Sequences, JSONValueInvalidUTF8,
                         testing::Values("\xFF", "\xC3", "abc\xC3(", "\xED\xA0\x80", "\xC0\xAF",
                                         "\xF4\x90\x80\x80", "long enough text \x80", "\xE2\x82"));

// The writer starts at the current end, index 7 here, and on leaving cuts off the spare room it
// had added, so the string ends right after the 13 new characters.
TEST(JSONValueWrite, WriteToAppendsWithoutLineFeed) {
  std::string out = "prefix:";
  JSONValue(Object{{"a", Array{1, 2.5}}}).writeTo(out);
  EXPECT_EQ(out, "prefix:{\"a\":[1,2.5]}");
}

// Writing is lossy here: the member survives but its case changes from Double to Null, so these
// values have no place in the round-trip table below.
TEST(JSONValueWrite, NonFiniteDoublesReadBackAsNull) {
  const std::optional<JSONValue> back =
      JSONValue::parse(JSONValue(Object{{"x", kNaN}}).protocolLine());
  EXPECT_EQ(back, JSONValue(Object{{"x", nullptr}}));
}

TEST(JSONValueWrite, EveryLineHasExactlyOneLineFeedAtTheEnd) {
  const JSONValue values[] = {nullptr, "multi\nline\ntext\n",
                              Object{{"a\n", Array{"\n", Object{{"\r\n", "\n"}}}}}, Array{}, 3.25};
  for (const JSONValue& value : values) {
    const std::string line = value.protocolLine();
    // Must come first: for an empty line find() gives npos and size() - 1 wraps around to the same
    // number, so the next check would pass.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
}

// Doubles come back as the same Double: the same value, still a Double (not an Int).
class JSONValueDoubleRoundTrip : public testing::TestWithParam<double> {};

TEST_P(JSONValueDoubleRoundTrip, ReadsBackAsTheSameDouble) {
  const JSONValue value(GetParam());
  const std::string line = value.protocolLine();
  const std::optional<JSONValue> back = JSONValue::parse(line);
  ASSERT_TRUE(back.has_value()) << line;
  // Fails if the writer drops the ".0" of a whole double: 2.0 would be written as "2" and come
  // back as Int. Fatal, since the next line dereferences doubleValue().
  ASSERT_EQ(back->kind(), JSONValue::Kind::Double) << line;
  // Equality alone would let -0.0 come back as 0.0.
  EXPECT_EQ(std::signbit(*back->doubleValue()), std::signbit(GetParam())) << line;
  EXPECT_EQ(*back, value) << line;
}

// Holds both zeros, whole values that need the added ".0", and the edges of the format: the
// largest double, the smallest normal one, the largest subnormal one just below it, and 5e-324,
// the smallest of all. -2^63 is a sharp case: without the fraction its digits are exactly the
// smallest Int.
INSTANTIATE_TEST_SUITE_P(Table, JSONValueDoubleRoundTrip,
                         testing::Values(0.0, -0.0, 1.0, 2.0, -2.0, 0.1, 0.3, 1.0 / 3.0, 2.5, 64.0,
                                         1e21, 1e22, 1e23, 123456789012345680000.0,
                                         9007199254740993.0, 9223372036854775808.0,
                                         -9223372036854775808.0, 1e300, -1e300,
                                         1.7976931348623157e308, 2.2250738585072014e-308,
                                         2.225073858507201e-308, 5e-324, -5e-324, 1e-7,
                                         3.141592653589793, 0.000001, 100.0));

// The writer adds ".0" when the shortest digits contain neither a point nor an exponent: "2"
// becomes "2.0" and "-0" becomes "-0.0", while "1e+300" already reads back as a Double and stays.
TEST(JSONValueWrite, DoublesUseTheShortestForm) {
  EXPECT_EQ(JSONValue(0.1).protocolLine(), "0.1\n");
  EXPECT_EQ(JSONValue(2.0).protocolLine(), "2.0\n");
  EXPECT_EQ(JSONValue(-0.0).protocolLine(), "-0.0\n");
  EXPECT_EQ(JSONValue(1e300).protocolLine(), "1e+300\n");
  EXPECT_EQ(JSONValue(5e-324).protocolLine(), "5e-324\n");
}

}  // namespace
}  // namespace adapter
