// LinuxWorkspace: the workspace calls given their nearest real meaning on Linux.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "adapter_core/app_inventory.h"
#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform/linux/bundles/bundle_catalog.h"
#include "mac_adapter/platform/linux/bundles/bundle_index.h"
#include "mac_adapter/platform/linux/bundles/bundle_info_cache.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_index.h"
#include "mac_adapter/platform/linux/display/display_applications.h"
#include "mac_adapter/platform/linux/display/wayland/wayland_applications.h"
#include "mac_adapter/platform/linux/icons/linux_graphics.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// The workspace on Linux. Installed applications are `<name>.app` directories with an
/// Info.plist in the inventory's scan roots (held by a BundleIndex that inotify keeps current,
/// which also serves the listings of those roots and their subfolders), then the desktop's
/// desktop entries (a DesktopEntryIndex over the XDG data directories: the identifier is the
/// desktop file ID, the path the desktop file, the name its localised `Name`, and an entry whose
/// `MimeType` lists `x-scheme-handler/<scheme>` or `text/html` handles that scheme or HTML).
/// Running applications come from /proc and, with a display, from the owners of its managed
/// windows and, on a Wayland session, from the compositor's windows (WaylandApplications); the
/// platform UUID is the machine id; the only URLs opened are the two settings panes', by the
/// desktop's own settings program. Without a display there is no frontmost application and no
/// activation. Once setActivationPolicyProhibited was called, the adapter's own process is a
/// prohibited application, so a parent that ships it inside a bundle never sees it listed. Parsed
/// Info.plists are kept between calls and checked against their files on every use. A name or path
/// that is not valid UTF-8 could not be told to the parent: such directory entries and running
/// applications are left out, each with a diagnostic.
class LinuxWorkspace : public Workspace {
 public:
  using Diagnostics = std::function<void(std::string_view)>;

  /// `machineIdPath` is the file that holds the machine id; `diagnostics` receives the lines
  /// about what was left out; `display` is the X display, or null for none; `toplevels` the
  /// Wayland compositor's window list, or null for none (then the X display is the whole
  /// view), and `sway` sway's IPC when it runs.
  explicit LinuxWorkspace(std::string machineIdPath = "/etc/machine-id",
                          Diagnostics diagnostics = logDiagnostic,
                          std::shared_ptr<X11Display> display = nullptr,
                          std::shared_ptr<WaylandToplevels> toplevels = nullptr,
                          std::shared_ptr<SwayIpc> sway = nullptr);
  ~LinuxWorkspace() override;

  /// Starts building the index of installed bundles on a thread of its own, so that the
  /// first lookup (made on the main thread) finds it ready instead of building it there; with
  /// a display, the desktop entries' catalog too, on another, for the naming of the window in
  /// front. A lookup made before it is done waits for it. Call at most once.
  void startIndexing();

  void setActivationPolicyProhibited() override;
  RunningApplicationRef frontmostApplication() override;
  bool neverHasFrontmostApplication() const override;
  bool frontmostApplicationNamePending() override;
  void whenFrontmostApplicationNamed(std::chrono::steady_clock::time_point deadline,
                                     std::function<void()> then) override;
  std::shared_ptr<void> addActivationObserver(
      asio::any_io_executor mainExecutor,
      std::function<void(const ActivationNotification&)> body) override;
  std::vector<RunningApplicationRef> runningApplications() override;
  std::optional<std::vector<RunningApplicationRef>> runningProcessApplications() override;
  std::vector<RunningApplicationRef> runningApplicationsWithProcesses(
      std::vector<RunningApplicationRef> processes) override;
  std::vector<RunningApplicationRef> runningApplicationsWithBundleIdentifier(
      const std::string& bundleId) override;
  std::optional<std::string> urlForApplicationWithBundleIdentifier(
      const std::string& bundleId) override;
  std::vector<std::string> urlsForApplicationsToOpenURL(const std::string& url) override;
  std::vector<std::string> urlsForApplicationsToOpenHTML() override;
  bool openURL(const std::string& url) override;
  /// True: the lookups read the indexes (and desktop entries), which any thread may.
  bool looksUpApplicationsOnAnyThread() const override;
  /// Waits for the namings of the windows on the display (DisplayApplications::awaitNames).
  void awaitApplicationNames(std::chrono::steady_clock::time_point deadline) override;

  std::unique_ptr<IconBitmap> createBitmap(std::int64_t pixels) override;
  std::unique_ptr<GraphicsContext> createGraphicsContext(IconBitmap& bitmap) override;
  void saveGraphicsState() override;
  void setCurrentContext(GraphicsContext& context) override;
  void restoreGraphicsState() override;
  /// True: icons are read, scaled and encoded off the main thread, which only the display
  /// needs.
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
  std::vector<AppCandidate> installedApplicationsBesidesBundles() override;
  PlatformUUIDReading readPlatformUUID() override;

  /// The desktop entries as they are now, for this process's environment: the XDG data
  /// directories below the home directory and the locale of messages. Never null.
  std::shared_ptr<const DesktopEntryCatalog> desktopEntries();

  /// The leading dot-separated decimal numbers of a kernel release such as
  /// "6.1.0-18-amd64" (6, 1, 0); parts that are missing or out of range are 0.
  static OSVersion versionFromKernelRelease(std::string_view release);

  /// The directory-listing function of the inventory scan: nothing when `path` is not a
  /// directory (links followed) or cannot be read, else its entries, where a link is not a
  /// directory and an unreadable flag counts as false. Entries whose names are not valid
  /// UTF-8 are left out without a word (contentsOfDirectory reports them).
  static std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& path);

  /// Every entry of the directory `path` as the disk holds it now, hidden ones and names that
  /// are not UTF-8 included, or the error's description: what the index keeps.
  static DirectoryContents readDirectoryContents(const std::string& path);

 private:
  std::shared_ptr<const BundleCatalog> catalog();

  std::string machineIdPath_;
  Diagnostics diagnostics_;
  BundleInfoCache infos_;
  BundleIndex index_;
  DesktopEntryIndex entries_;
  LinuxGraphics graphics_;
  DisplayApplications applications_;
  /// On a Wayland session whose compositor lists its windows: the view over both kinds.
  std::unique_ptr<WaylandApplications> wayland_;
  std::thread indexer_;
  /// A display or a compositor's window list is there: windows are to be named.
  bool namesWindows_ = false;
  std::thread entryReader_;
};

}  // namespace adapter
