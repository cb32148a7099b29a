// MacWorkspace: the workspace calls on AppKit, Foundation and IOKit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/platform/macos/icon_graphics.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// The workspace on macOS: each call is the AppKit, Foundation or IOKit call of the same
/// name, its values turned into UTF-8 text and file-system paths. Holds no state of its own.
class MacWorkspace final : public Workspace {
 public:
  void setActivationPolicyProhibited() override;
  RunningApplicationRef frontmostApplication() override;
  /// Registers on the workspace's notification centre with the main operation queue, which
  /// runs on the main thread like `mainExecutor`; the token removes the registration when
  /// it is released.
  std::shared_ptr<void> addActivationObserver(
      asio::any_io_executor mainExecutor,
      std::function<void(const ActivationNotification&)> body) override;
  std::vector<RunningApplicationRef> runningApplications() override;
  std::vector<RunningApplicationRef> runningApplicationsWithBundleIdentifier(
      const std::string& bundleId) override;
  std::optional<std::string> urlForApplicationWithBundleIdentifier(
      const std::string& bundleId) override;
  std::vector<std::string> urlsForApplicationsToOpenURL(const std::string& url) override;
  std::vector<std::string> urlsForApplicationsToOpenHTML() override;
  /// Opens with an open configuration that activates what opens the URL, and waits (at most
  /// 10 s, turning the run loop) for the system's answer.
  bool openURL(const std::string& url) override;

  std::unique_ptr<IconBitmap> createBitmap(std::int64_t pixels) override;
  std::unique_ptr<GraphicsContext> createGraphicsContext(IconBitmap& bitmap) override;
  void saveGraphicsState() override;
  void setCurrentContext(GraphicsContext& context) override;
  void restoreGraphicsState() override;
  /// False: AppKit draws on the main thread.
  bool drawsIconsOnAnyThread() const override;
  std::unique_ptr<IconImage> iconForFile(const std::string& path) override;

  bool isValidURL(const std::string& text) override;
  std::int32_t currentProcessIdentifier() override;
  OSVersion operatingSystemVersion() override;
  std::string homeDirectory() override;
  FileExistence fileExists(const std::string& path) override;
  DirectoryContents contentsOfDirectory(const std::string& path) override;
  std::string displayNameAtPath(const std::string& path) override;
  std::optional<std::string> bundleIdentifierAtPath(const std::string& path) override;
  /// None: every installed application on macOS is a bundle.
  std::vector<AppCandidate> installedApplicationsBesidesBundles() override;
  PlatformUUIDReading readPlatformUUID() override;

 private:
  MacGraphics graphics_;
};

}  // namespace adapter
