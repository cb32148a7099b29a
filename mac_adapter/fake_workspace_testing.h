// FakeWorkspace: an in-memory Workspace for tests that records the calls made on it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mac_adapter/workspace.h"

namespace adapter::testing {

/// A running application whose state the test sets and whose calls it can count.
class FakeApplication : public RunningApplication {
 public:
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::int32_t pid = 0;
  ActivationPolicy policy = ActivationPolicy::regular;
  bool hidden = false;
  bool terminated = false;
  /// Checks of isHidden after which the application reports hidden (never when negative).
  int hidesAfterChecks = 0;
  /// Checks of isTerminated after which the application reports terminated (never when negative).
  int terminatesAfterChecks = -1;
  int hideRequests = 0;
  mutable int hiddenChecks = 0;
  mutable int terminatedChecks = 0;

  std::optional<std::string> bundleIdentifier() const override { return bundleId; }
  std::optional<std::string> localizedName() const override { return name; }
  std::optional<std::string> bundlePath() const override { return path; }
  std::int32_t processIdentifier() const override { return pid; }
  ActivationPolicy activationPolicy() const override { return policy; }
  bool isHidden() const override {
    ++hiddenChecks;
    return hidden || (hideRequests > 0 && hidesAfterChecks >= 0 && hiddenChecks > hidesAfterChecks);
  }
  bool isTerminated() const override {
    ++terminatedChecks;
    return terminated || (terminatesAfterChecks >= 0 && terminatedChecks > terminatesAfterChecks);
  }
  bool hide() override {
    ++hideRequests;
    return true;
  }
};

/// A Workspace held in memory. Every call appends its name to `calls`.
class FakeWorkspace : public Workspace {
 public:
  std::vector<std::string> calls;
  /// When set, calls that belong on the main thread and come from another are listed in
  /// `offMainCalls`.
  std::optional<std::thread::id> mainThread;
  std::vector<std::string> offMainCalls;

  /// Records a drawing call: a main-thread call unless the workspace draws anywhere, in
  /// which case it belongs off the main thread.
  void onDrawing(const std::string& call) {
    if (!drawsAnywhere) return onMain(call);
    if (mainThread && std::this_thread::get_id() == *mainThread) {
      std::lock_guard guard(offMainLock_);
      drawnOnMainCalls.push_back(call);
    }
    calls.push_back(call);
  }

  /// Records a call that must be made off the main thread: one from the main thread is also
  /// listed in `heldMainCalls`.
  void offMain(const std::string& call) {
    if (mainThread && std::this_thread::get_id() == *mainThread) {
      std::lock_guard guard(offMainLock_);
      heldMainCalls.push_back(call);
    }
    calls.push_back(call);
  }

  /// Records a call that must be made on the main thread.
  void onMain(const std::string& call) {
    if (mainThread && std::this_thread::get_id() != *mainThread) {
      std::lock_guard guard(offMainLock_);
      offMainCalls.push_back(call);
    }
    calls.push_back(call);
  }

  std::shared_ptr<FakeApplication> frontmost;
  /// What frontmostApplicationNamePending() answers; while true, whenFrontmostApplicationNamed
  /// keeps its call-backs in `frontmostNamedWaiters` for the test to call.
  bool frontmostPending = false;
  std::vector<std::function<void()>> frontmostNamedWaiters;
  std::vector<std::shared_ptr<FakeApplication>> running;
  std::map<std::string, std::string> installed;  // bundle identifier -> bundle path
  std::vector<std::string> httpsHandlers;
  std::vector<std::string> htmlHandlers;
  bool opensURLs = true;
  bool urlsValid = true;
  std::int32_t ownPid = 1;
  std::string home = "/Users/demo";
  /// Directories by path; a path with a string value fails to list with that text.
  std::map<std::string, DirectoryContents> directories;
  std::map<std::string, std::string> displayNames;  // default: the last path component
  std::map<std::string, std::string> bundleIds;     // bundle path -> identifier
  std::vector<AppCandidate> besidesBundles;
  PlatformUUIDReading uuid{true, "0000-UUID"};
  bool bitmapFails = false;
  bool contextFails = false;
  bool pngFails = false;
  /// What drawsIconsOnAnyThread() answers. When true, the drawing calls are listed in
  /// `drawnOnMainCalls` when they come from the main thread.
  bool drawsAnywhere = false;
  std::vector<std::string> drawnOnMainCalls;
  /// Calls made on the main thread that can take long (reading every installed application).
  std::vector<std::string> heldMainCalls;
  std::function<void(const ActivationNotification&)> observer;

 private:
  std::mutex offMainLock_;

 public:
  void setActivationPolicyProhibited() override { onMain("setActivationPolicyProhibited"); }
  RunningApplicationRef frontmostApplication() override {
    onMain("frontmostApplication");
    return frontmost;
  }
  /// What neverHasFrontmostApplication() answers.
  bool neverFrontmost = false;
  bool neverHasFrontmostApplication() const override { return neverFrontmost; }
  bool frontmostApplicationNamePending() override {
    onMain("frontmostApplicationNamePending");
    return frontmostPending;
  }
  void whenFrontmostApplicationNamed(std::chrono::steady_clock::time_point,
                                     std::function<void()> then) override {
    onMain("whenFrontmostApplicationNamed");
    if (!frontmostPending) return then();
    frontmostNamedWaiters.push_back(std::move(then));
  }
  std::shared_ptr<void> addActivationObserver(
      asio::any_io_executor, std::function<void(const ActivationNotification&)> body) override {
    onMain("addActivationObserver");
    observer = std::move(body);
    return std::make_shared<int>(0);
  }
  std::vector<RunningApplicationRef> runningApplications() override {
    onMain("runningApplications");
    return {running.begin(), running.end()};
  }
  /// Whether runningProcessApplications() finds the running applications (all of them)
  /// off the main thread.
  bool findsProcessesAnywhere = false;
  std::optional<std::vector<RunningApplicationRef>> runningProcessApplications() override {
    if (!findsProcessesAnywhere) return std::nullopt;
    offMain("runningProcessApplications");
    return std::vector<RunningApplicationRef>(running.begin(), running.end());
  }
  std::vector<RunningApplicationRef> runningApplicationsWithProcesses(
      std::vector<RunningApplicationRef> processes) override {
    onMain("runningApplicationsWithProcesses");
    return processes;
  }
  std::vector<RunningApplicationRef> runningApplicationsWithBundleIdentifier(
      const std::string& bundleId) override {
    onMain("runningApplicationsWithBundleIdentifier " + bundleId);
    std::vector<RunningApplicationRef> found;
    for (const auto& app : running) {
      if (app->bundleId == bundleId) found.push_back(app);
    }
    return found;
  }
  std::optional<std::string> urlForApplicationWithBundleIdentifier(
      const std::string& bundleId) override {
    onMain("urlForApplicationWithBundleIdentifier " + bundleId);
    auto it = installed.find(bundleId);
    if (it == installed.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> urlsForApplicationsToOpenURL(const std::string& url) override {
    onMain("urlsForApplicationsToOpenURL " + url);
    return httpsHandlers;
  }
  std::vector<std::string> urlsForApplicationsToOpenHTML() override {
    onMain("urlsForApplicationsToOpenHTML");
    return htmlHandlers;
  }
  bool openURL(const std::string& url) override {
    onMain("openURL " + url);
    return opensURLs;
  }

  class Bitmap : public IconBitmap {
   public:
    Bitmap(FakeWorkspace& owner, std::int64_t pixels) : owner_(owner), pixels_(pixels) {}
    ~Bitmap() override { owner_.calls.push_back("bitmap released"); }
    void setSize(double width, double height) override {
      owner_.calls.push_back("setSize " + std::to_string(static_cast<int>(width)) + "x" +
                             std::to_string(static_cast<int>(height)));
    }
    std::optional<std::string> pngRepresentation() override {
      owner_.calls.push_back("pngRepresentation");
      if (owner_.pngFails) return std::nullopt;
      return "PNG " + std::to_string(pixels_) + " " + owner_.drawnIcon;
    }

   private:
    FakeWorkspace& owner_;
    std::int64_t pixels_;
  };
  class Context : public GraphicsContext {
   public:
    explicit Context(FakeWorkspace& owner) : owner_(owner) {}
    ~Context() override { owner_.calls.push_back("context released"); }
    void setImageInterpolationHigh() override {
      owner_.calls.push_back("setImageInterpolationHigh");
    }

   private:
    FakeWorkspace& owner_;
  };
  class Icon : public IconImage {
   public:
    Icon(FakeWorkspace& owner, std::string path) : owner_(owner), path_(std::move(path)) {}
    void drawInRect(double x, double y, double width, double height) override {
      owner_.calls.push_back("drawInRect " + std::to_string(static_cast<int>(x)) + "," +
                             std::to_string(static_cast<int>(y)) + "," +
                             std::to_string(static_cast<int>(width)) + "," +
                             std::to_string(static_cast<int>(height)));
      owner_.drawnIcon = path_;
    }

   private:
    FakeWorkspace& owner_;
    std::string path_;
  };
  std::string drawnIcon;

  std::unique_ptr<IconBitmap> createBitmap(std::int64_t pixels) override {
    onDrawing("createBitmap " + std::to_string(pixels));
    if (bitmapFails) return nullptr;
    return std::make_unique<Bitmap>(*this, pixels);
  }
  std::unique_ptr<GraphicsContext> createGraphicsContext(IconBitmap&) override {
    onDrawing("createGraphicsContext");
    if (contextFails) return nullptr;
    return std::make_unique<Context>(*this);
  }
  void saveGraphicsState() override { onDrawing("saveGraphicsState"); }
  void setCurrentContext(GraphicsContext&) override { onDrawing("setCurrentContext"); }
  void restoreGraphicsState() override { onDrawing("restoreGraphicsState"); }
  bool drawsIconsOnAnyThread() const override { return drawsAnywhere; }
  std::unique_ptr<IconImage> iconForFile(const std::string& path) override {
    onDrawing("iconForFile " + path);
    return std::make_unique<Icon>(*this, path);
  }

  bool isValidURL(const std::string& text) override {
    calls.push_back("isValidURL " + text);
    return urlsValid;
  }
  std::int32_t currentProcessIdentifier() override { return ownPid; }
  OSVersion operatingSystemVersion() override { return {14, 0, 0}; }
  std::string homeDirectory() override { return home; }
  FileExistence fileExists(const std::string& path) override {
    return {directories.count(path) > 0, directories.count(path) > 0};
  }
  DirectoryContents contentsOfDirectory(const std::string& path) override {
    return directories.at(path);
  }
  std::string displayNameAtPath(const std::string& path) override {
    auto it = displayNames.find(path);
    if (it != displayNames.end()) return it->second;
    return path.substr(path.rfind('/') + 1);
  }
  std::optional<std::string> bundleIdentifierAtPath(const std::string& path) override {
    auto it = bundleIds.find(path);
    if (it == bundleIds.end()) return std::nullopt;
    return it->second;
  }
  std::vector<AppCandidate> installedApplicationsBesidesBundles() override {
    offMain("installedApplicationsBesidesBundles");
    return besidesBundles;
  }
  PlatformUUIDReading readPlatformUUID() override {
    calls.push_back("readPlatformUUID");
    return uuid;
  }
};

}  // namespace adapter::testing
