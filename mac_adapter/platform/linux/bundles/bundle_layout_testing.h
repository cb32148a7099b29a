// Test helpers that lay out application bundles with XML or binary Info.plists, and programs
// to run from them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter::BundleLayout {

using testing::makeDirectories;
using testing::TemporaryDirectory;
using testing::writeFile;

enum class PlistFormat { xml, binary };

/// A whole XML plist document whose root dictionary holds `dictBody` (keys and values in
/// XML plist syntax).
std::string infoPlistXML(std::string_view dictBody);

/// The binary form of the XML plist `xml`. Throws when `xml` is not a plist.
std::string binaryPlistFromXML(std::string_view xml);

/// Lays out `<parent>/<name>` with `Contents/Info.plist` holding a root dictionary of
/// `dictBody`, in `format`. Returns the bundle's path.
std::string makeBundle(const std::string& parent, const std::string& name,
                       std::string_view dictBody, PlistFormat format = PlistFormat::xml);

/// Lays out a wrapper bundle `<parent>/<name>` as an iPhone or iPad application is installed
/// on a Mac: `Wrapper/<name>/Info.plist` (an iOS bundle, no Contents) holding `dictBody`, and
/// `WrappedBundle`, a relative link to `Wrapper/<name>`; the wrapper has no Contents. Returns
/// the wrapper's path.
std::string makeWrappedBundle(const std::string& parent, const std::string& name,
                              std::string_view dictBody);

/// Copies a small long-running program (sleep) to `path` as an executable, creating the
/// missing parent directories. Started with one argument, it sleeps that many seconds.
void installSleeper(const std::string& path);

/// The Info.plist of the benchmarks' bundle number `index`: identifier org.bench.app<index>,
/// name "App <index>"; every tenth bundle a browser, the one after it an https handler only;
/// an icon file "AppIcon" when `withIcon`.
std::string benchmarkInfoPlist(int index, bool withIcon);

/// Runs the program at `path` (made by installSleeper) for ten minutes, as the user
/// `asUser` when given (which needs root). Killed and reaped when the result goes away.
testing::ChildProcess runSleeper(const std::string& path,
                                 std::optional<uid_t> asUser = std::nullopt);

}  // namespace adapter::BundleLayout
