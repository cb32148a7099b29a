// Workspace: the platform calls the host relies on: workspace, applications, files, icons.
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "adapter_core/adapter_protocol.h"
#include "adapter_core/app_inventory.h"

namespace adapter {

/// How an application may appear: regular (Dock icon, can be frontmost), accessory, or
/// prohibited (no visible presence at all).
enum class ActivationPolicy : int { regular = 0, accessory = 1, prohibited = 2 };

/// One running application. Main thread only, like the workspace calls below.
class RunningApplication {
 public:
  virtual ~RunningApplication() = default;
  /// The bundle identifier, or nothing for an application without one.
  virtual std::optional<std::string> bundleIdentifier() const = 0;
  /// The localized name, or nothing.
  virtual std::optional<std::string> localizedName() const = 0;
  /// The file-system path of the application's bundle, or nothing.
  virtual std::optional<std::string> bundlePath() const = 0;
  virtual std::int32_t processIdentifier() const = 0;
  virtual ActivationPolicy activationPolicy() const = 0;
  /// Current state, read afresh on every call.
  virtual bool isHidden() const = 0;
  virtual bool isTerminated() const = 0;
  /// A request to hide; its answer is advisory only.
  virtual bool hide() = 0;
};
using RunningApplicationRef = std::shared_ptr<RunningApplication>;

/// One activation notification. `application` is the activated application, or null when
/// the notification carries no usable one (no user info, no such key, another kind).
struct ActivationNotification {
  RunningApplicationRef application;
};

/// A bitmap that icons are drawn into: `size` x `size` pixels, 8-bit RGBA, initially
/// transparent.
class IconBitmap {
 public:
  virtual ~IconBitmap() = default;
  /// The bitmap's size in points (one point per pixel here).
  virtual void setSize(double width, double height) = 0;
  /// The PNG file bytes of the bitmap, or nothing when it cannot be encoded.
  virtual std::optional<std::string> pngRepresentation() = 0;
};

/// A drawing context that draws into one bitmap.
class GraphicsContext {
 public:
  virtual ~GraphicsContext() = default;
  /// Selects high-quality image interpolation for scaled drawing.
  virtual void setImageInterpolationHigh() = 0;
};

/// The icon image of a file or bundle.
class IconImage {
 public:
  virtual ~IconImage() = default;
  /// Draws the whole image, scaled, into the rectangle (x, y, width, height) of the current
  /// graphics context with source-over compositing at full opacity.
  virtual void drawInRect(double x, double y, double width, double height) = 0;
};

/// The drawing calls an icon is made with: bitmaps, contexts on them and the current
/// context. Main-thread calls, unless Workspace::drawsIconsOnAnyThread() says otherwise.
class IconCanvas {
 public:
  virtual ~IconCanvas() = default;
  /// A new `pixels` x `pixels` RGBA bitmap, or null when it cannot be created.
  virtual std::unique_ptr<IconBitmap> createBitmap(std::int64_t pixels) = 0;
  /// A drawing context on `bitmap`, or null.
  virtual std::unique_ptr<GraphicsContext> createGraphicsContext(IconBitmap& bitmap) = 0;
  /// Saves the graphics state; restoreGraphicsState() brings it back.
  virtual void saveGraphicsState() = 0;
  /// Makes `context` the current one; drawing goes into its bitmap.
  virtual void setCurrentContext(GraphicsContext& context) = 0;
  virtual void restoreGraphicsState() = 0;
};

/// What the platform says about the platform UUID.
struct PlatformUUIDReading {
  /// Whether the identity service exists at all.
  bool serviceFound = false;
  /// The UUID text; nothing when it is missing or not text.
  std::optional<std::string> uuid;
};

/// The result of listing a directory: its entries, or the error's description.
struct ListedEntry {
  std::string name;
  /// The entry's directory flag; nothing when it could not be read.
  std::optional<bool> isDirectory;
};
using DirectoryContents = std::variant<std::vector<ListedEntry>, std::string>;

/// Whether a path exists and whether it is a directory, following links.
struct FileExistence {
  bool exists = false;
  bool isDirectory = false;
};

/// The platform calls the host makes. Calls marked "main thread" are made only on the
/// main thread; the rest may come from any thread at once.
class Workspace : public IconCanvas {
 public:
  virtual ~Workspace() = default;

  // --- Application and workspace (main thread) -----------------------------------

  /// Gives the adapter's own process the prohibited activation policy.
  virtual void setActivationPolicyProhibited() = 0;
  /// The application in front, or null.
  virtual RunningApplicationRef frontmostApplication() = 0;
  /// Any thread: whether frontmostApplication() gives null for as long as the process runs
  /// (on Linux, no display), so that `frontmost` need not wait for the main thread to say so.
  /// False unless a platform says so.
  virtual bool neverHasFrontmostApplication() const { return false; }
  /// Whether the application that frontmostApplication() last gave is named only as far as
  /// is known yet, its naming being worked out elsewhere. False unless a platform says so.
  virtual bool frontmostApplicationNamePending() { return false; }
  /// Main thread: calls `then`, once and on the main thread, when the application in front
  /// is named (its naming is known) or at `deadline`, whichever comes first; right away
  /// (within this call) unless a platform works namings out elsewhere.
  virtual void whenFrontmostApplicationNamed(std::chrono::steady_clock::time_point deadline,
                                             std::function<void()> then) {
    (void)deadline;
    then();
  }
  /// Registers `body` to run on `mainExecutor` once per activation. The returned token
  /// keeps the registration alive.
  virtual std::shared_ptr<void> addActivationObserver(
      asio::any_io_executor mainExecutor,
      std::function<void(const ActivationNotification&)> body) = 0;
  /// Every running application, in the platform's order.
  virtual std::vector<RunningApplicationRef> runningApplications() = 0;
  /// Any thread but the main one: the running applications that are found without the main
  /// thread's state (on Linux the bundle processes in /proc), for
  /// runningApplicationsWithProcesses to complete on the main thread; nothing where the
  /// platform finds every one there.
  virtual std::optional<std::vector<RunningApplicationRef>> runningProcessApplications() {
    return std::nullopt;
  }
  /// Main thread: what runningApplications() gives, taking `processes` (what
  /// runningProcessApplications() gave a moment before) in place of looking for them again.
  virtual std::vector<RunningApplicationRef> runningApplicationsWithProcesses(
      std::vector<RunningApplicationRef> processes) {
    (void)processes;
    return runningApplications();
  }
  /// The running instances with that bundle identifier, in the platform's order.
  virtual std::vector<RunningApplicationRef> runningApplicationsWithBundleIdentifier(
      const std::string& bundleId) = 0;
  /// The path of the installed bundle with that identifier, or nothing.
  virtual std::optional<std::string> urlForApplicationWithBundleIdentifier(
      const std::string& bundleId) = 0;
  /// The bundle paths of the applications that can open `url`.
  virtual std::vector<std::string> urlsForApplicationsToOpenURL(const std::string& url) = 0;
  /// The bundle paths of the applications that can open HTML documents.
  virtual std::vector<std::string> urlsForApplicationsToOpenHTML() = 0;
  /// Asks the system to open `url`; true when it did.
  virtual bool openURL(const std::string& url) = 0;
  /// Whether urlForApplicationWithBundleIdentifier, urlsForApplicationsToOpenURL and
  /// urlsForApplicationsToOpenHTML may be called from any thread (where they read files the
  /// main thread must not wait for). False unless a platform says so.
  virtual bool looksUpApplicationsOnAnyThread() const { return false; }
  /// Any thread but the main one: returns once the running applications of now are known by
  /// their names (where the platform works them out elsewhere), or at `deadline`. Nothing to
  /// wait for unless a platform says so.
  virtual void awaitApplicationNames(std::chrono::steady_clock::time_point deadline) {
    (void)deadline;
  }

  // --- Icons (the drawing calls come from IconCanvas) -------------------------------

  /// Whether iconForFile, the IconCanvas calls and the drawing and encoding of what they
  /// make may run on any thread, each thread drawing into a current context of its own.
  /// When false they are main-thread calls.
  virtual bool drawsIconsOnAnyThread() const = 0;
  /// The icon of the file or bundle at `path`; never null. A main-thread call unless
  /// drawsIconsOnAnyThread().
  virtual std::unique_ptr<IconImage> iconForFile(const std::string& path) = 0;

  // --- Process, files, bundles and identity (any thread) ---------------------------

  /// Whether `text` makes a valid absolute URL.
  virtual bool isValidURL(const std::string& text) = 0;
  /// The adapter's own process id.
  virtual std::int32_t currentProcessIdentifier() = 0;
  /// The running operating system's version.
  virtual OSVersion operatingSystemVersion() = 0;
  /// The current user's home directory.
  virtual std::string homeDirectory() = 0;
  virtual FileExistence fileExists(const std::string& path) = 0;
  /// Every entry of the directory, hidden ones included, in no promised order.
  virtual DirectoryContents contentsOfDirectory(const std::string& path) = 0;
  /// The name the system shows for the file or bundle at `path`.
  virtual std::string displayNameAtPath(const std::string& path) = 0;
  /// The identifier of the bundle at `path`; nothing when it is no bundle or declares none.
  virtual std::optional<std::string> bundleIdentifierAtPath(const std::string& path) = 0;
  /// The installed applications that are not bundles (a Linux desktop's desktop entries), as
  /// inventory candidates in the platform's order. The listing takes them after the scanned
  /// bundles and before the running applications. Empty where bundles are all there is.
  virtual std::vector<AppCandidate> installedApplicationsBesidesBundles() = 0;
  virtual PlatformUUIDReading readPlatformUUID() = 0;
};

}  // namespace adapter
