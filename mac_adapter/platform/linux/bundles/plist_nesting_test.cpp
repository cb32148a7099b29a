// Tests of the plist nesting guard, on XML and binary lists, and of BundleInfo refusing deep ones.
#include "mac_adapter/platform/linux/bundles/plist_nesting.h"

#include <gtest/gtest.h>

#include "mac_adapter/platform/linux/bundles/bundle_info.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"

namespace adapter {
namespace {

// The arrays sit inside the outer dict as the value of key x, so the result nests `depth` + 1
// containers.
std::string nestedXML(int depth) {
  std::string text =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
      "<string>org.demo.deep</string><key>x</key>";
  for (int i = 0; i < depth; ++i) text += "<array>";
  for (int i = 0; i < depth; ++i) text += "</array>";
  return text + "</dict></plist>";
}

// The limit is inclusive: 63 arrays plus the dict make exactly 64 and pass, while 64 arrays make
// 65 and are refused.
TEST(PlistNesting, CountsContainersInXMLAndBinaryLists) {
  struct Case {
    int depth;
    bool within;
  } cases[] = {{0, true}, {5, true}, {63, true}, {64, false}, {300, false}};  // plus the outer dict
  for (const auto& c : cases) {
    EXPECT_EQ(plistNestingWithin(nestedXML(c.depth), 64), c.within) << "xml " << c.depth;
    // The same XML goes through a conversion, so both walks must agree on one expected value per
    // depth.
    EXPECT_EQ(plistNestingWithin(BundleLayout::binaryPlistFromXML(nestedXML(c.depth)), 64),
              c.within)
        << "binary " << c.depth;
  }
  // Siblings do not add up, and a self-closed array never raises the count, so a limit of 1 is
  // enough.
  EXPECT_TRUE(plistNestingWithin("<plist><array/><array/><array/></plist>", 1));
  // Without a '<' the XML scan has nothing to count and passes the text on.
  EXPECT_TRUE(plistNestingWithin("not a plist at all", 1));
  // The prefix selects the binary walk, which finds no layout in eight bytes and leaves the
  // refusal to the parser.
  EXPECT_TRUE(plistNestingWithin("bplist00", 1));
}

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Markup that holds no tags for the parser holds none for the guard either, and nothing can
// make the count drop below what the parser opens.
TEST(PlistNesting, HiddenOrStrayTagsCannotLowerTheCount) {
  const std::string header =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
      "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
      "version=\"1.0\">";
  // Balanced, but its 65th opening already exceeds the limit of 64 used below.
  const std::string deep = repeated("<array>", 100) + repeated("</array>", 100);
  struct Case {
    const char* what;
    std::string body;
    bool within;
  } cases[] = {
      {"closings in a comment", "<!--" + repeated("</array>", 200) + "-->" + deep, false},
      {"closings in CDATA", "<array><![CDATA[" + repeated("</array>", 200) + "]]>" + deep, false},
      {"closings in an instruction", "<?pi " + repeated("</array>", 200) + "?>" + deep, false},
      {"a closing tag with nothing open", "</array>" + deep, false},
      {"closings inside quotes", repeated("<dict x=\"></dict>\">", 100), false},
      {"a comment that some end early", "<!-->" + repeated("</array>", 200) + "-->", false},
      {"an unclosed comment", "<array><!-- </array>", false},
      {"a '<' inside a tag", "<array x=\"<array>\">", false},
      {"a document type with a subset", "<!DOCTYPE x [ </array> ]>", false},
      {"a document type inside", "<array><!DOCTYPE x></array>", false},
      {"openings in a comment", "<dict><!--" + repeated("<array>", 200) + "--></dict>", true},
      {"openings in CDATA", "<string><![CDATA[" + repeated("<array>", 200) + "]]></string>", true},
      {"a quoted '>'", "<dict><key a=\">\">k</key><array/></dict>", true},
      {"closings spaced", repeated("<array></array >", 200), true},
  };
  // The spaced closings show why trailing blanks are trimmed from a closing name: if "array " did
  // not count as a closing, the 65th of the 200 pairs would reach depth 65 and be refused.
  for (const auto& c : cases) {
    EXPECT_EQ(plistNestingWithin(header + c.body + "</plist>", 64), c.within) << c.what;
  }
  // Keys, strings and the plist element itself are not containers, so this document has depth 1.
  EXPECT_TRUE(
      plistNestingWithin(header + "<dict><key>a</key><string>x</string></dict></plist>", 1));
}

TEST(PlistNesting, AHostileDeepListIsNoBundleRatherThanACrash) {
  EXPECT_EQ(BundleInfo::parse(nestedXML(300'000)).bundleIdentifier, std::nullopt);
  // The same builder with a shallow depth still yields the identifier, so the refusal above comes
  // from the nesting and not from the document's shape.
  EXPECT_EQ(BundleInfo::parse(nestedXML(3)).bundleIdentifier, "org.demo.deep");
  // Closing tags hidden in a comment once let this one through to the parser.
  const std::string bypass =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><!--" + repeated("</array>", 40'000) +
      "--><dict><key>CFBundleIdentifier</key>"
      "<string>org.demo.deep</string><key>x</key>" +
      repeated("<array>", 40'050) + repeated("</array>", 40'050) + "</dict></plist>";
  // The sizes matter: a running count that also subtracted the 40,000 commented closings would
  // peak at 1 + 40,050 - 40,000 = 51, under 64. With the comment skipped, the dict and the first
  // 64 arrays reach 65.
  EXPECT_FALSE(plistNestingWithin(bypass, 64));
  EXPECT_EQ(BundleInfo::parse(bypass).bundleIdentifier, std::nullopt);
}

}  // namespace
}  // namespace adapter
