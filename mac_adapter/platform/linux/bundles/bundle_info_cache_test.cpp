// Tests of BundleInfoCache: hits while a plist stays the same, fresh reads whenever it changes.
#include "mac_adapter/platform/linux/bundles/bundle_info_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"

namespace adapter {
namespace {

using BundleLayout::infoPlistXML;
using BundleLayout::makeBundle;
using BundleLayout::TemporaryDirectory;
using BundleLayout::writeFile;
using std::chrono::hours;
using std::chrono::nanoseconds;

// Gives only a key and its value, to be placed inside a plist's dictionary. The identifier is
// inserted unescaped, so it must not contain XML markup characters.
std::string identified(const std::string& bundleId) {
  return "<key>CFBundleIdentifier</key><string>" + bundleId + "</string>";
}

TEST(BundleInfoCacheTest, KeepsASettledPlistWhileItStaysTheSame) {
  TemporaryDirectory dir;
  const auto bundle = makeBundle(dir.path(), "Demo.app", identified("org.demo.kept") + R"(
    <key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>
      <array><string>https</string></array></dict></array>)");
  // With no settle time, a plist written a moment ago can be kept at once, so the second read can
  // be a hit.
  BundleInfoCache cache(nanoseconds(0));
  const auto first = cache.read(bundle);
  EXPECT_EQ(*first, BundleInfo::read(bundle));
  // Compares the shared pointers, not the values: a plist parsed again would be equal in content
  // but a different object.
  EXPECT_EQ(cache.read(bundle), first) << "a hit gives the kept object";
  EXPECT_EQ(cache.size(), 1u);

  // Until it has settled, a plist is read every time.
  BundleInfoCache unsettled(hours(1));
  // Both temporary pointers live until the comparison ends, so the second object cannot reuse the
  // first one's address and look like a hit.
  EXPECT_NE(unsettled.read(bundle), unsettled.read(bundle));
  EXPECT_EQ(unsettled.size(), 0u);
  EXPECT_EQ(*unsettled.read(bundle), *first);
}

TEST(BundleInfoCacheTest, EveryChangeOfThePlistIsReadAfresh) {
  TemporaryDirectory dir;
  const auto bundle = makeBundle(dir.path(), "Demo.app", identified("org.demo.one"));
  const auto plist = bundle + "/Contents/Info.plist";
  BundleInfoCache cache(nanoseconds(0));
  // The steps share one cache and one path, and each starts from the file the previous one left,
  // so their order matters. With no settle time, a change must show in the status: the first
  // rewrite, for example, lengthens the identifier from 12 to 15 characters.
  struct Step {
    const char* label;
    std::function<void()> change;
    std::optional<std::string> bundleId;
  } steps[] = {
      {"first read", [] {}, "org.demo.one"},
      {"rewritten longer", [&] { writeFile(plist, infoPlistXML(identified("org.demo.longer"))); },
       "org.demo.longer"},
      {"replaced by a binary plist",
       [&] {
         writeFile(plist + ".new",
                   BundleLayout::binaryPlistFromXML(infoPlistXML(identified("org.demo.binary"))));
         // The rename puts a different file, with its own inode, at the path in one step.
         std::filesystem::rename(plist + ".new", plist);
       },
       "org.demo.binary"},
      {"removed", [&] { std::filesystem::remove(plist); }, std::nullopt},
      {"back again", [&] { writeFile(plist, infoPlistXML(identified("org.demo.back"))); },
       "org.demo.back"},
      {"a directory in its place",
       [&] {
         std::filesystem::remove(plist);
         // The status call succeeds on a directory, so this goes past the cache's missing-file
         // branch and relies on the read itself yielding nothing.
         BundleLayout::makeDirectories(plist);
       },
       std::nullopt},
      {"a link to another bundle's plist",
       [&] {
         std::filesystem::remove(plist);
         const auto other = makeBundle(dir.path(), "Other.app", identified("org.demo.other"));
         // The status call follows links, so the entry is stamped with the status of the other
         // bundle's plist, not that of the link.
         std::filesystem::create_symlink(other + "/Contents/Info.plist", plist);
       },
       "org.demo.other"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    step.change();
    // The first read must notice the change; the second must give the same answer from whatever
    // the first left behind.
    EXPECT_EQ(cache.read(bundle)->bundleIdentifier, step.bundleId);
    EXPECT_EQ(cache.read(bundle)->bundleIdentifier, step.bundleId) << "from the cache";
  }
  EXPECT_EQ(*cache.read(dir.path() + "/Missing.app"), BundleInfo{});
}

// A file system stamps changes with a coarse clock: rewriting a plist with text of the same
// size straight after it was read can leave its whole status unchanged.
TEST(BundleInfoCacheTest, AFreshPlistRewrittenAtOnceWithTheSameSizeIsNeverStale) {
  TemporaryDirectory dir;
  const auto bundle = makeBundle(dir.path(), "Demo.app", identified("org.demo.a0"));
  // The default settle time matters here: each plist is read right after it is written, too fresh
  // to be kept, so the next round parses again.
  BundleInfoCache cache;
  for (int round = 0; round < 20; ++round) {
    // Rounds 0, 1 and 2 give "org.demo.a0", "org.demo.b1" and "org.demo.a2": neighbours always
    // differ but have the same length, so the file size cannot reveal the rewrite.
    const std::string bundleId =
        std::string("org.demo.") + (round % 2 ? 'b' : 'a') + std::to_string(round % 10);
    writeFile(bundle + "/Contents/Info.plist", infoPlistXML(identified(bundleId)));
    ASSERT_EQ(cache.read(bundle)->bundleIdentifier, bundleId) << "round " << round;
  }
}

TEST(BundleInfoCacheTest, ManyThreadsAtOnce) {
  TemporaryDirectory dir;
  constexpr int bundleCount = 8;
  std::vector<std::string> bundles;
  for (int i = 0; i < bundleCount; ++i) {
    bundles.push_back(makeBundle(dir.path(), "App" + std::to_string(i) + ".app",
                                 identified("org.demo.app" + std::to_string(i))));
  }
  BundleInfoCache cache(nanoseconds(0));
  std::vector<std::thread> threads;
  // One counter per thread, so the threads need no lock to count; the size must match the number
  // of threads started below.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread starts one bundle further on and wraps round: thread 3 begins at bundle 3
        // and reaches bundle 0 at its sixth read. Threads thus meet on the same plists as well as
        // on different ones.
        const int which = (i + t) % bundleCount;
        if (cache.read(bundles[which])->bundleIdentifier !=
            "org.demo.app" + std::to_string(which)) {
          ++mismatches[t];
        }
      }
    });
  }
  // All threads must end before the counters are read, and before the locals they hold by
  // reference go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
  // Threads that miss on the same plist together may each parse it, but they store it under one
  // key, so one entry per bundle remains.
  EXPECT_EQ(cache.size(), static_cast<std::size_t>(bundleCount));
}

}  // namespace
}  // namespace adapter
