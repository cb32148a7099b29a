// Tests of BundleInfo: reading XML and binary Info.plists, loose flags, and what counts as absent.
#include "mac_adapter/platform/linux/bundles/bundle_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"

namespace adapter {
namespace {

using BundleLayout::makeBundle;
using BundleLayout::PlistFormat;
using BundleLayout::TemporaryDirectory;

// Checks how a bundle's Info.plist turns into a BundleInfo, and how that struct answers questions
// about activation policy, URL schemes, HTML and the icon path. Some tests lay out bundle
// directories in a TemporaryDirectory and go through BundleInfo::read, so plist lookup and file
// reading are covered too. Others hand bytes straight to BundleInfo::parse, or fill the fields by
// hand to test the queries alone. Expected results are often whole BundleInfo values, so a field
// that should have stayed at its default is checked as well.
constexpr const char* fullDict = R"(
  <key>CFBundleIdentifier</key><string>org.demo.browser</string>
  <key>CFBundleName</key><string>Browser</string>
  <key>CFBundleDisplayName</key><string>Démo Browser</string>
  <key>CFBundleIconFile</key><string>AppIcon</string>
  <key>LSUIElement</key><true/>
  <key>CFBundleURLTypes</key>
  <array>
    <dict><key>CFBundleURLSchemes</key><array><string>http</string><string>HTTPS</string></array></dict>
    <dict><key>CFBundleURLName</key><string>no schemes here</string></dict>
    <dict><key>CFBundleURLSchemes</key><array><string>ftp</string><integer>7</integer></array></dict>
  </array>
  <key>CFBundleDocumentTypes</key>
  <array>
    <dict>
      <key>LSItemContentTypes</key><array><string>public.html</string></array>
      <key>CFBundleTypeExtensions</key><array><string>htm</string><string>xhtml</string></array>
    </dict>
    <dict><key>LSItemContentTypes</key><array><string>public.png</string></array></dict>
  </array>
)";

// The parameter is the format the plist is written in. Both formats share one expected value, so a
// difference between the XML and binary readers shows up as a failure.
class BundleInfoFormatTest : public ::testing::TestWithParam<PlistFormat> {};

TEST_P(BundleInfoFormatTest, ReadsEveryKey) {
  TemporaryDirectory dir;
  const auto bundle = makeBundle(dir.path(), "Browser.app", fullDict, GetParam());

  BundleInfo expected;
  expected.bundleIdentifier = "org.demo.browser";
  expected.name = "Browser";
  expected.displayName = "Démo Browser";
  expected.iconFile = "AppIcon";
  expected.uiElement = true;
  // Entries from separate URL types join one list in plist order with their case kept. The
  // dictionary without schemes adds nothing, and the integer 7 is dropped because stringValue
  // accepts string nodes only.
  expected.urlSchemes = {"http", "HTTPS", "ftp"};
  expected.contentTypes = {"public.html", "public.png"};
  expected.extensions = {"htm", "xhtml"};
  const auto info = BundleInfo::read(bundle);
  // The defaulted operator== compares all fields, so this also proves that backgroundOnly stayed
  // false. A field added to BundleInfo and filled from this plist must be set in expected too.
  EXPECT_EQ(info, expected);
  EXPECT_EQ(info.activationPolicy(), ActivationPolicy::accessory);
  // The stored scheme is "HTTPS": case is ignored at lookup, not folded while parsing.
  EXPECT_TRUE(info.declaresURLScheme("https"));
  EXPECT_TRUE(info.declaresHTML());
}

INSTANTIATE_TEST_SUITE_P(XMLAndBinary, BundleInfoFormatTest,
                         ::testing::Values(PlistFormat::xml, PlistFormat::binary));

// Each input has to end in a default BundleInfo, though they stop at different points: the array
// root, for instance, is a well-formed plist and is turned down only by the check that the root is
// a dictionary.
TEST(BundleInfoTest, WhatIsNotAPlistGivesNothing) {
  TemporaryDirectory dir;
  const auto& root = dir.path();
  // A valid binary plist to damage. One case keeps the first half of it, another keeps its length
  // but overwrites the last 8 bytes with 0xff.
  const std::string binary = BundleLayout::binaryPlistFromXML(
      BundleLayout::infoPlistXML("<key>CFBundleIdentifier</key><string>org.demo.cut</string>"));
  struct Case {
    const char* name;
    std::string contents;
  } cases[] = {
      {"Empty.app", ""},
      {"Garbage.app", "this is not a property list"},
      {"Unclosed.app", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key>"},
      {"Truncated.app", binary.substr(0, binary.size() / 2)},
      {"BadTrailer.app", binary.substr(0, binary.size() - 8) + std::string(8, '\xff')},
      {"ArrayRoot.app",
       "<plist version=\"1.0\"><array><string>org.demo.a</string></array></plist>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BundleLayout::writeFile(root + "/" + c.name + "/Contents/Info.plist", c.contents);
    EXPECT_EQ(BundleInfo::read(root + "/" + c.name), BundleInfo{});
  }
  // Contents exists, so plistPath stays with Contents/Info.plist, which is not there to read.
  BundleLayout::makeDirectories(root + "/NoPlist.app/Contents");
  EXPECT_EQ(BundleInfo::read(root + "/NoPlist.app"), BundleInfo{});
  // Looking up Contents below a regular file fails with ENOTDIR rather than ENOENT, so plistPath
  // does not try the wrapper layout here.
  BundleLayout::writeFile(root + "/PlainFile.app", "not a directory");
  EXPECT_EQ(BundleInfo::read(root + "/PlainFile.app"), BundleInfo{});
  BundleLayout::makeDirectories(root + "/DirectoryPlist.app/Contents/Info.plist");
  EXPECT_EQ(BundleInfo::read(root + "/DirectoryPlist.app"), BundleInfo{});
  // Here lstat does report ENOENT, but there is no WrappedBundle either, so plistPath falls back
  // to the Contents path and the read finds nothing.
  EXPECT_EQ(BundleInfo::read(root + "/Missing.app"), BundleInfo{});
}

TEST(BundleInfoTest, ValuesOfTheWrongKindOrNotUTF8AreAbsent) {
  // The invalid bytes sit in an ordinary literal between two raw ones, because raw strings do not
  // process escapes. The URL types are a dictionary where an array is needed, so forEachArrayItem
  // returns at once; the document types are an array of strings, and dictItem gives null for an
  // item that is not a dictionary.
  const auto info = BundleInfo::parse(BundleLayout::infoPlistXML(R"(
    <key>CFBundleIdentifier</key><integer>42</integer>
    <key>CFBundleName</key><string>Bad )"
                                                                 "\xff\xfe"
                                                                 R"(</string>
    <key>CFBundleDisplayName</key><array><string>Shown</string></array>
    <key>CFBundleURLTypes</key><dict><key>CFBundleURLSchemes</key><array><string>https</string></array></dict>
    <key>CFBundleDocumentTypes</key><array><string>public.html</string></array>
    <key>CFBundleIconFile</key><string>Icon</string>
  )"));
  BundleInfo expected;
  expected.iconFile = "Icon";  // the one well-formed key survives
  EXPECT_EQ(info, expected);
}

// A binary plist may hold a NUL in a string, which the library cuts there (ASCII strings) or
// keeps (UTF-16 ones); either way the identifier is none, so that two bundles cannot meet on
// the part before the NUL.
TEST(BundleInfoTest, AnIdentifierHoldingANulIsNone) {
  // '~' marks where the NUL goes; in UTF-16 it is the byte pair 00 7E.
  const auto withNul = [](std::string_view dictBody) {
    // The NUL goes in after conversion because XML text cannot carry one. Swapping one byte for
    // another keeps the lengths and offsets in the binary plist true.
    std::string binary = BundleLayout::binaryPlistFromXML(BundleLayout::infoPlistXML(dictBody));
    // The search resumes at the byte just replaced, which no longer matches, so the loop moves on
    // and ends at npos. It replaces each 0x7E byte wherever it stands, so a dict body should hold
    // '~' only where a NUL is wanted.
    for (std::size_t at = 0; (at = binary.find('~', at)) != std::string::npos;) binary[at] = '\0';
    return binary;
  };
  // The cases reach different checks in parse. The ASCII value arrives as "org.mal.nul" and is
  // found among the cut strings; the é forces UTF-16, where the NUL survives and find sees it. A
  // key cut to "CFBundleIdentifier" would pass off org.mal.key as the identifier, so that name is
  // looked up among the cut strings too. In the last case the cut string is "other", which matches
  // neither.
  struct Case {
    const char* what;
    const char* dictBody;
    std::optional<std::string> expected;
  } cases[] = {
      {"ascii", "<key>CFBundleIdentifier</key><string>org.mal.nul~tail</string>", std::nullopt},
      {"utf-16", "<key>CFBundleIdentifier</key><string>org.mal.nul~t\u00e9il</string>",
       std::nullopt},
      {"in the key", "<key>CFBundleIdentifier~x</key><string>org.mal.key</string>", std::nullopt},
      {"elsewhere only",
       "<key>CFBundleIdentifier</key><string>org.demo.fine</string>"
       "<key>Other</key><string>other~tail</string>",
       "org.demo.fine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto info = BundleInfo::parse(
        withNul(std::string(c.dictBody) + "<key>CFBundleName</key><string>Kept</string>"));
    EXPECT_EQ(info.bundleIdentifier, c.expected);
    // Only the identifier is reset; the other keys are still read.
    EXPECT_EQ(info.name, "Kept");
  }
}

TEST(BundleInfoTest, BundleWithoutIdentifierKeepsItsOtherKeys) {
  const auto info =
      BundleInfo::parse(BundleLayout::infoPlistXML("<key>CFBundleName</key><string>Tool</string>"));
  EXPECT_EQ(info.bundleIdentifier, std::nullopt);
  EXPECT_EQ(info.name, "Tool");
}

// The real 1.0 counts as unset because flagValue has no case for real nodes, and "NO" because it
// is none of the accepted texts. With both flags set, background-only wins since activationPolicy
// tests it first.
TEST(BundleInfoTest, ActivationPolicyFromLooseFlags) {
  struct Case {
    const char* dictBody;
    ActivationPolicy expected;
  } cases[] = {
      {"", ActivationPolicy::regular},
      {"<key>LSUIElement</key><false/>", ActivationPolicy::regular},
      {"<key>LSUIElement</key><true/>", ActivationPolicy::accessory},
      {"<key>LSUIElement</key><integer>1</integer>", ActivationPolicy::accessory},
      {"<key>LSUIElement</key><integer>0</integer>", ActivationPolicy::regular},
      {"<key>LSUIElement</key><string>YES</string>", ActivationPolicy::accessory},
      {"<key>LSUIElement</key><string>true</string>", ActivationPolicy::accessory},
      {"<key>LSUIElement</key><string>1</string>", ActivationPolicy::accessory},
      {"<key>LSUIElement</key><string>NO</string>", ActivationPolicy::regular},
      {"<key>LSUIElement</key><real>1.0</real>", ActivationPolicy::regular},
      {"<key>LSBackgroundOnly</key><true/>", ActivationPolicy::prohibited},
      {"<key>LSBackgroundOnly</key><string>yes</string>", ActivationPolicy::prohibited},
      {"<key>LSUIElement</key><true/><key>LSBackgroundOnly</key><true/>",
       ActivationPolicy::prohibited},
  };
  for (const auto& c : cases) {
    // Each row runs in both formats, as the node types that flagValue switches on come from a
    // different reader in each.
    for (auto format : {PlistFormat::xml, PlistFormat::binary}) {
      SCOPED_TRACE(std::string(c.dictBody) + (format == PlistFormat::xml ? " (xml)" : " (binary)"));
      const auto xml = BundleLayout::infoPlistXML(c.dictBody);
      const auto info = BundleInfo::parse(
          format == PlistFormat::xml ? xml : BundleLayout::binaryPlistFromXML(xml));
      EXPECT_EQ(info.activationPolicy(), c.expected);
    }
  }
}

// Schemes and extensions match as whole strings without regard to case, so "https2", "xhttps",
// "shtml" and ".html" with its dot all fail. Content types are compared exactly, which is why
// "public.HTML" does not count.
TEST(BundleInfoTest, DeclaredHandlers) {
  struct Case {
    std::vector<std::string> schemes, contentTypes, extensions;
    bool https, html;
  } cases[] = {
      {{}, {}, {}, false, false},
      {{"https"}, {}, {}, true, false},
      {{"HttpS"}, {}, {}, true, false},
      {{"http", "https2", "xhttps"}, {}, {}, false, false},
      {{}, {"public.html"}, {}, false, true},
      {{}, {"public.HTML", "public.xhtml"}, {}, false, false},
      {{}, {}, {"html"}, false, true},
      {{}, {}, {"HTM"}, false, true},
      {{}, {}, {".html", "shtml"}, false, false},
  };
  for (const auto& c : cases) {
    BundleInfo info;
    info.urlSchemes = c.schemes;
    info.contentTypes = c.contentTypes;
    info.extensions = c.extensions;
    EXPECT_EQ(info.declaresURLScheme("https"), c.https) << ::testing::PrintToString(c.schemes);
    EXPECT_EQ(info.declaresHTML(), c.html)
        << ::testing::PrintToString(c.contentTypes) << ::testing::PrintToString(c.extensions);
  }
}

// An iPhone or iPad application on a Mac is a wrapper without Contents whose WrappedBundle
// link leads to the iOS bundle, Info.plist at its root.
TEST(BundleInfoTest, AWrapperDeclaresWhatItsWrappedBundleDoes) {
  namespace fs = std::filesystem;
  const auto declaring = [](const std::string& id) {
    return "<key>CFBundleIdentifier</key><string>" + id + "</string>";
  };
  struct Case {
    const char* layout;
    std::function<void(const std::string& parent)> make;
    std::optional<std::string> expected;
  } cases[] = {
      {"a wrapper", [&](auto& p) { BundleLayout::makeWrappedBundle(p, "W.app", declaring("w")); },
       "w"},
      {"a wrapper whose WrappedBundle is the bundle itself",
       [&](auto& p) {
         // WrappedBundle is a real directory here. plistPath uses stat and asks only for a
         // directory, so a link is not required.
         BundleLayout::writeFile(p + "/W.app/WrappedBundle/Info.plist",
                                 BundleLayout::infoPlistXML(declaring("plain")));
       },
       "plain"},
      {"a bundle with Contents and a wrapped bundle",
       [&](auto& p) {
         BundleLayout::makeWrappedBundle(p, "W.app", declaring("inner"));
         // Both layouts now share W.app. Contents wins because plistPath looks at WrappedBundle
         // only when Contents does not exist.
         makeBundle(p, "W.app", declaring("outer"));
       },
       "outer"},
      {"a bundle with an empty Contents and a wrapped bundle",
       [&](auto& p) {
         BundleLayout::makeWrappedBundle(p, "W.app", declaring("inner"));
         BundleLayout::makeDirectories(p + "/W.app/Contents");
       },
       std::nullopt},
      {"a WrappedBundle link that leads nowhere",
       [&](auto& p) {
         BundleLayout::makeWrappedBundle(p, "W.app", declaring("w"));
         // Removing the target leaves a dangling link. stat follows it and fails, so the path
         // falls back to the absent Contents/Info.plist.
         fs::remove_all(p + "/W.app/Wrapper");
       },
       std::nullopt},
      {"a WrappedBundle link to a file",
       [&](auto& p) {
         BundleLayout::writeFile(p + "/W.app/Wrapper/Info.plist",
                                 BundleLayout::infoPlistXML(declaring("file")));
         // The target is relative to the folder holding the link, W.app. stat succeeds on it, but
         // the S_ISDIR check refuses a regular file.
         fs::create_symlink("Wrapper/Info.plist", p + "/W.app/WrappedBundle");
       },
       std::nullopt},
      {"a wrapped bundle without the WrappedBundle link",
       [&](auto& p) {
         BundleLayout::makeWrappedBundle(p, "W.app", declaring("w"));
         fs::remove(p + "/W.app/WrappedBundle");
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, since they all build the same W.app and leftovers would
    // change which layout is found.
    TemporaryDirectory dir;
    c.make(dir.path());
    EXPECT_EQ(BundleInfo::read(dir.path() + "/W.app").bundleIdentifier, c.expected) << c.layout;
  }
}

// iconFilePath works on text alone, so no files are needed. Only the last path component decides
// on an extension: "v1.0/Main" has its dot in the folder name and gets ".icns". A leading dot does
// not start an extension either, so ".hidden" becomes ".hidden.icns", while "My App.v2.icns" is
// judged by its last dot and kept.
TEST(BundleInfoTest, IconFilePath) {
  struct Case {
    std::optional<std::string> iconFile;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"AppIcon", "/A.app/Contents/Resources/AppIcon.icns"},
      {"AppIcon.icns", "/A.app/Contents/Resources/AppIcon.icns"},
      {"AppIcon.png", "/A.app/Contents/Resources/AppIcon.png"},
      {"My App.v2.icns", "/A.app/Contents/Resources/My App.v2.icns"},
      {".hidden", "/A.app/Contents/Resources/.hidden.icns"},
      {"Icons/Main", "/A.app/Contents/Resources/Icons/Main.icns"},
      {"v1.0/Main", "/A.app/Contents/Resources/v1.0/Main.icns"},
  };
  for (const auto& c : cases) {
    BundleInfo info;
    info.iconFile = c.iconFile;
    EXPECT_EQ(info.iconFilePath("/A.app"), c.expected) << c.iconFile.value_or("(none)");
  }
}

}  // namespace
}  // namespace adapter
