// Tests of the Unicode text rules: validity, grapheme prefixes, trimming, normalisation, ordering.
#include "adapter_core/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace adapter {
namespace {

using namespace std::string_literals;

TEST(UnicodeTextTest, IsValidUTF8) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii", true},
      {"a\0b"s, true},
      {"\xC3\xA9", true},           // é
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xEF\xBF\xBF", true},       // U+FFFF, a noncharacter but well-formed
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xED\xA0\x80", false},      // lone surrogate U+D800
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong '/'
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // truncated
      {"ok\x80", false},            // stray continuation byte
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeText::isValidUTF8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

TEST(UnicodeTextTest, PrefixGraphemesCountsExtendedClusters) {
  struct Case {
    std::string text;
    std::size_t count;
    std::string expected;
  };
  const std::string flags = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::vector<Case> cases = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 64, "abc"},
      {"abc", 0, ""},
      {"", 5, ""},
      {"e\xCC\x81x", 1, "e\xCC\x81"},  // e + combining acute
      {"\r\nx", 1, "\r\n"},            // CR LF is one cluster
      {flags, 1, flags.substr(0, 8)},  // regional indicators pair up
      {flags, 2, flags},
      {family + "a", 1, family},  // emoji ZWJ sequence
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8!", 1,
       "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"},  // L V T
      {"ab\xFF"
       "cd",
       10, "ab"},  // cut at the invalid byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeText::prefixGraphemes(c.text, c.count), c.expected)
        << testing::PrintToString(c.text) << " count " << c.count;
  }
}

TEST(UnicodeTextTest, TrimWhitespaceAndNewlines) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {" Zed\n", "Zed"},
      {"  Mail  ", "Mail"},
      {"a b", "a b"},  // inner space kept
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xC2\x85x\xC2\xA0", "x"},                                  // U+0085, U+00A0 (Zs)
      {"\xE3\x80\x80x\xE2\x80\x83", "x"},                          // U+3000, U+2003 (Zs)
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},                          // U+2028, U+2029
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is Cf: kept
      {"\x1Cx\x1F", "\x1Cx\x1F"},                                  // other controls kept
      {" \xFF"
       "a ",
       "\xFF"
       "a"},  // an invalid byte is content
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(c.text), c.expected)
        << testing::PrintToString(c.text);
  }
}

TEST(UnicodeTextTest, CanonicalFormIsNFC) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"org.demo.app", "org.demo.app"},
      {"e\xCC\x81", "\xC3\xA9"},                     // e + acute -> é
      {"\xC3\xA9", "\xC3\xA9"},                      // already composed
      {"\xE2\x84\xAB", "\xC3\x85"},                  // ANGSTROM SIGN -> Å
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},  // Hangul jamo -> 가
      {"\xEF\xAC\x81", "\xEF\xAC\x81"},              // ligature fi: compatibility only
      {"bad\xFF\xCC\x81", "bad\xFF\xCC\x81"},        // invalid UTF-8 unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeText::canonicalForm(c.text), c.expected) << testing::PrintToString(c.text);
  }
}

struct OrderCase {
  std::string a;
  std::string b;
  int expected;  // -1, 0 or 1
};

TEST(UnicodeTextTest, CompareIgnoringCaseAndDiacritics) {
  const std::vector<OrderCase> cases = {
      {"Email", "\xC3\xA9mail", 0},
      {"Zed", "zed", 0},
      {"e\xCC\x81t\xC3\xA9", "\xC3\x89T\xC3\x89", 0},  // decomposed vs composed
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", 0},  // ß folds to ss
      {"\xC3\x96l", "ol", 0},
      {"App 10", "App 2", -1},  // no numeric ordering
      {"a", "B", -1},
      {"B", "a", 1},
      {"", "a", -1},
      {"ab", "a", 1},
      {"\xC3\xA9z", "ef", 1},
  };
  for (const OrderCase& c : cases) {
    EXPECT_EQ(UnicodeText::compareIgnoringCaseAndDiacritics(c.a, c.b), c.expected)
        << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
    EXPECT_EQ(UnicodeText::compareIgnoringCaseAndDiacritics(c.b, c.a), -c.expected);
    const int keyOrder =
        UnicodeText::foldedForComparison(c.a).compare(UnicodeText::foldedForComparison(c.b));
    EXPECT_EQ((keyOrder > 0) - (keyOrder < 0), c.expected) << "sort keys disagree";
  }
}

TEST(UnicodeTextTest, CompareCanonicallyUsesScalarOrderOfNFC) {
  const std::vector<OrderCase> cases = {
      {"org.demo.a", "org.demo.a", 0},
      {"Z", "a", -1},                            // upper case before lower case
      {"\xC3\xA9", "e\xCC\x81", 0},              // canonically equivalent
      {"e\xCC\x81", "f", 1},                     // é (U+00E9) after f
      {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80", -1},  // U+FF21 < U+1F600, unlike UTF-16
      {"a", "ab", -1},
  };
  for (const OrderCase& c : cases) {
    EXPECT_EQ(UnicodeText::compareCanonically(c.a, c.b), c.expected)
        << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
    EXPECT_EQ(UnicodeText::compareCanonically(c.b, c.a), -c.expected);
  }
}

}  // namespace
}  // namespace adapter
