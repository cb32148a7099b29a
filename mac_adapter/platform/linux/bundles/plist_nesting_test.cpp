// Tests of the plist nesting guard, on XML and binary lists, and of BundleInfo refusing deep ones.
#include "mac_adapter/platform/linux/bundles/plist_nesting.h"

#include <gtest/gtest.h>

#include "mac_adapter/platform/linux/bundles/bundle_info.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"

namespace adapter {
namespace {

std::string nestedXML(int depth) {
  std::string text =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
      "<string>org.demo.deep</string><key>x</key>";
  for (int i = 0; i < depth; ++i) text += "<array>";
  for (int i = 0; i < depth; ++i) text += "</array>";
  return text + "</dict></plist>";
}

TEST(PlistNesting, CountsContainersInXMLAndBinaryLists) {
  struct Case {
    int depth;
    bool within;
  } cases[] = {{0, true}, {5, true}, {63, true}, {64, false}, {300, false}};  // plus the outer dict
  for (const auto& c : cases) {
    EXPECT_EQ(plistNestingWithin(nestedXML(c.depth), 64), c.within) << "xml " << c.depth;
    EXPECT_EQ(plistNestingWithin(BundleLayout::binaryPlistFromXML(nestedXML(c.depth)), 64),
              c.within)
        << "binary " << c.depth;
  }
  EXPECT_TRUE(plistNestingWithin("<plist><array/><array/><array/></plist>", 1));
  EXPECT_TRUE(plistNestingWithin("not a plist at all", 1));
  EXPECT_TRUE(plistNestingWithin("bplist00", 1));
}

TEST(PlistNesting, AHostileDeepListIsNoBundleRatherThanACrash) {
  EXPECT_EQ(BundleInfo::parse(nestedXML(300'000)).bundleIdentifier, std::nullopt);
  EXPECT_EQ(BundleInfo::parse(nestedXML(3)).bundleIdentifier, "org.demo.deep");
}

}  // namespace
}  // namespace adapter
