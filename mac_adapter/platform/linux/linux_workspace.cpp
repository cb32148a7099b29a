// LinuxWorkspace: the workspace calls given their nearest real meaning on Linux.
#include "mac_adapter/platform/linux/linux_workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "adapter_core/bundle_path.h"
#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform.h"
#include "mac_adapter/platform/linux/bundles/bundle_info.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_icon.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_settings.h"
#include "mac_adapter/platform/linux/foreign_paths.h"
#include "mac_adapter/platform/linux/home_directory.h"
#include "mac_adapter/platform/linux/linux_main_loop.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {
namespace {

// A machine id is 33 bytes; anything far larger is not one.
constexpr std::size_t maxMachineIdBytes = 64 * 1024;

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer).
[[maybe_unused]] const char* describe(const char* text, const char*) { return text; }
[[maybe_unused]] const char* describe(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}

std::string errorText(int error) {
  char buffer[256] = {};
  return describe(strerror_r(error, buffer, sizeof buffer), buffer);
}

bool isASCIIAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme of an absolute URL (RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) then
// ":" and at least one more character, none of them a space or a control character).
std::optional<std::string_view> absoluteURLScheme(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return std::nullopt;
  }
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
    return std::nullopt;
  }
  if (!isASCIIAlpha(text[0])) return std::nullopt;
  for (const char c : text.substr(1, colon - 1)) {
    if (!isASCIIAlpha(c) && !isASCIIDigit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return text.substr(0, colon);
}

// Only a desktop file can be a desktop entry's path; other paths need not wait for the index.
bool isDesktopFilePath(std::string_view path) { return path.ends_with(".desktop"); }

std::string lowercaseASCII(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

FileExistence statPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return {true, S_ISDIR(info.st_mode)};
}

DirectoryContents readDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return errorText(errno);
  std::vector<ListedEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      const int error = errno;
      closedir(dir);
      if (error != 0) return errorText(error);
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::optional<bool> isDirectory;
    if (entry->d_type != DT_UNKNOWN) {
      isDirectory = entry->d_type == DT_DIR;
    } else {
      // Some file systems do not report the type in the listing.
      struct stat info {};
      if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        isDirectory = S_ISDIR(info.st_mode);
      }
    }
    entries.push_back({std::string(name), isDirectory});
  }
}

// Leaves out the entries of `entries`, listed from `directory`, whose paths would not be valid
// UTF-8: the parent's messages are UTF-8 text, and one such path would spoil a whole answer.
// Each is reported through `report` when it is given, without the offending bytes.
void leaveOutPathsThatAreNotUTF8(const std::string& directory, std::vector<ListedEntry>& entries,
                                 const LinuxWorkspace::Diagnostics& report) {
  if (!UnicodeText::isValidUTF8(directory)) {
    if (report && !entries.empty()) {
      report("left out the entries of a directory whose path is not valid UTF-8");
    }
    entries.clear();
    return;
  }
  std::erase_if(entries, [&](const ListedEntry& entry) {
    if (UnicodeText::isValidUTF8(entry.name)) return false;
    if (report) {
      report("left out a directory entry in " + directory + " whose name is not valid UTF-8");
    }
    return true;
  });
}

}  // namespace

LinuxWorkspace::LinuxWorkspace(std::string machineIdPath, Diagnostics diagnostics,
                               std::shared_ptr<X11Display> display,
                               std::shared_ptr<WaylandToplevels> toplevels,
                               std::shared_ptr<SwayIpc> sway)
    : machineIdPath_(std::move(machineIdPath)),
      diagnostics_(std::move(diagnostics)),
      index_(infos_, &readDirectory),
      entries_(diagnostics_),
      graphics_(diagnostics_),
      applications_(display, infos_, diagnostics_, [this] { return desktopEntries(); }),
      namesWindows_(display != nullptr || toplevels != nullptr) {
  if (toplevels) {
    wayland_ = std::make_unique<WaylandApplications>(
        std::move(toplevels), std::move(display), applications_,
        [this] { return desktopEntries(); }, std::move(sway));
  }
}
LinuxWorkspace::~LinuxWorkspace() {
  if (indexer_.joinable()) indexer_.join();
  if (entryReader_.joinable()) entryReader_.join();
}

void LinuxWorkspace::startIndexing() {
  indexer_ = std::thread([this] {
    nameCurrentThread("bundle-index");
    catalog();
  });
  // Without a display desktop entries are not read ahead: that would load GLib into every
  // adapter, whether its parent ever lists applications or not. With one, the window in front
  // is named at once, and its naming waits for this catalog rather than building it.
  if (namesWindows_) {
    entryReader_ = std::thread([this] {
      nameCurrentThread("entry-index");
      desktopEntries();
    });
  }
}

// --- Application and workspace -------------------------------------------------------

void LinuxWorkspace::setActivationPolicyProhibited() {
  // The process maps no window, so it has no presence to give up; but a parent that ships
  // the adapter inside a bundle would otherwise see it among the running applications.
  applications_.prohibitProcess(static_cast<std::int32_t>(getpid()));
}

RunningApplicationRef LinuxWorkspace::frontmostApplication() {
  if (wayland_) return wayland_->frontmostApplication();
  return applications_.frontmostApplication();
}

bool LinuxWorkspace::neverHasFrontmostApplication() const {
  return !wayland_ && applications_.neverHasFrontmost();
}

bool LinuxWorkspace::frontmostApplicationNamePending() {
  if (wayland_) return wayland_->frontmostNamePending();
  return applications_.frontmostNamePending();
}

void LinuxWorkspace::whenFrontmostApplicationNamed(std::chrono::steady_clock::time_point deadline,
                                                   std::function<void()> then) {
  if (wayland_) return wayland_->whenFrontmostNamed(deadline, std::move(then));
  applications_.whenFrontmostNamed(deadline, std::move(then));
}

std::shared_ptr<void> LinuxWorkspace::addActivationObserver(
    asio::any_io_executor mainExecutor, std::function<void(const ActivationNotification&)> body) {
  if (wayland_) return wayland_->addActivationObserver(std::move(mainExecutor), std::move(body));
  return applications_.addActivationObserver(std::move(mainExecutor), std::move(body));
}

std::vector<RunningApplicationRef> LinuxWorkspace::runningApplications() {
  if (wayland_) return wayland_->runningApplications();
  return applications_.runningApplications();
}

std::optional<std::vector<RunningApplicationRef>> LinuxWorkspace::runningProcessApplications() {
  // The Wayland view lists the compositor's windows with the processes, on the main thread.
  if (wayland_) return std::nullopt;
  return applications_.bundleProcesses();
}

std::vector<RunningApplicationRef> LinuxWorkspace::runningApplicationsWithProcesses(
    std::vector<RunningApplicationRef> processes) {
  if (wayland_) return wayland_->runningApplications();
  return applications_.runningApplications(std::move(processes));
}

std::vector<RunningApplicationRef> LinuxWorkspace::runningApplicationsWithBundleIdentifier(
    const std::string& bundleId) {
  if (wayland_) return wayland_->runningApplicationsWithBundleIdentifier(bundleId);
  return applications_.runningApplicationsWithBundleIdentifier(bundleId);
}

std::optional<std::string> LinuxWorkspace::urlForApplicationWithBundleIdentifier(
    const std::string& bundleId) {
  if (auto path = catalog()->pathForBundleIdentifier(bundleId)) return path;
  if (const auto* entry = desktopEntries()->withIdentifier(bundleId)) {
    // The icon file an entry names is looked at here, before the icon is drawn on the one
    // strand icons share: one on a file system that does not answer is late at once when it
    // is drawn, and holds up no other application's icon.
    if (entry->entry.icon && entry->entry.icon->starts_with('/')) {
      ForeignPaths::shared().status(*entry->entry.icon);
    }
    return entry->path;
  }
  return std::nullopt;
}

std::vector<std::string> LinuxWorkspace::urlsForApplicationsToOpenURL(const std::string& url) {
  const auto scheme = absoluteURLScheme(url);
  if (!scheme) return {};
  auto handlers = catalog()->handlersForURLScheme(*scheme);
  auto entries = desktopEntries()->handlersOf("x-scheme-handler/" + lowercaseASCII(*scheme));
  handlers.insert(handlers.end(), entries.begin(), entries.end());
  return handlers;
}

std::vector<std::string> LinuxWorkspace::urlsForApplicationsToOpenHTML() {
  auto handlers = catalog()->htmlHandlers();
  auto entries = desktopEntries()->handlersOf("text/html");
  handlers.insert(handlers.end(), entries.begin(), entries.end());
  return handlers;
}

bool LinuxWorkspace::openURL(const std::string& url) {
  // The settings panes' URLs open the desktop's own settings program for the pane; nothing
  // else is opened here.
  for (const SettingsPane pane : SettingsPanes::allCases) {
    if (url == SettingsPanes::url(pane)) return openSettingsPane(pane);
  }
  return false;
}

bool LinuxWorkspace::looksUpApplicationsOnAnyThread() const { return true; }

void LinuxWorkspace::awaitApplicationNames(std::chrono::steady_clock::time_point deadline) {
  if (wayland_) return wayland_->awaitNames(deadline);
  applications_.awaitNames(deadline);
}

// --- Icons ----------------------------------------------------------------------------

std::unique_ptr<IconBitmap> LinuxWorkspace::createBitmap(std::int64_t pixels) {
  return graphics_.createBitmap(pixels);
}

std::unique_ptr<GraphicsContext> LinuxWorkspace::createGraphicsContext(IconBitmap& bitmap) {
  return graphics_.createGraphicsContext(bitmap);
}

void LinuxWorkspace::saveGraphicsState() { graphics_.saveGraphicsState(); }

void LinuxWorkspace::setCurrentContext(GraphicsContext& context) {
  graphics_.setCurrentContext(context);
}

void LinuxWorkspace::restoreGraphicsState() { graphics_.restoreGraphicsState(); }

bool LinuxWorkspace::drawsIconsOnAnyThread() const { return true; }

std::unique_ptr<IconImage> LinuxWorkspace::iconForFile(const std::string& path) {
  if (isDesktopFilePath(path)) {
    const auto entries = desktopEntries();
    if (const auto* entry = entries->atPath(path)) return desktopEntryIcon(graphics_, entry->entry);
  }
  return graphics_.iconFromFile(index_.bundleInfo(path)->iconFilePath(path));
}

// --- Process, files, bundles and identity -----------------------------------------------

bool LinuxWorkspace::isValidURL(const std::string& text) {
  return absoluteURLScheme(text).has_value();
}

std::int32_t LinuxWorkspace::currentProcessIdentifier() {
  return static_cast<std::int32_t>(getpid());
}

OSVersion LinuxWorkspace::operatingSystemVersion() {
  struct utsname names {};
  if (uname(&names) != 0) return {};
  return versionFromKernelRelease(names.release);
}

std::string LinuxWorkspace::homeDirectory() { return userHomeDirectory(); }

FileExistence LinuxWorkspace::fileExists(const std::string& path) { return statPath(path); }

DirectoryContents LinuxWorkspace::contentsOfDirectory(const std::string& path) {
  DirectoryContents contents = index_.contentsOfDirectory(path);
  if (auto* entries = std::get_if<std::vector<ListedEntry>>(&contents)) {
    leaveOutPathsThatAreNotUTF8(path, *entries, diagnostics_);
  }
  return contents;
}

std::string LinuxWorkspace::displayNameAtPath(const std::string& path) {
  if (isDesktopFilePath(path)) {
    const auto entries = desktopEntries();
    if (const auto* entry = entries->atPath(path)) return entry->entry.name;
  }
  return std::string(BundlePath::lastComponent(path));
}

std::optional<std::string> LinuxWorkspace::bundleIdentifierAtPath(const std::string& path) {
  if (isDesktopFilePath(path)) {
    const auto entries = desktopEntries();
    if (const auto* entry = entries->atPath(path)) return entry->id;
  }
  return index_.bundleInfo(path)->bundleIdentifier;
}

std::vector<AppCandidate> LinuxWorkspace::installedApplicationsBesidesBundles() {
  return desktopEntries()->candidates();
}

PlatformUUIDReading LinuxWorkspace::readPlatformUUID() {
  const auto contents = readSmallFile(machineIdPath_, maxMachineIdBytes);
  if (!contents) {
    // Only a file that is not there is "not found"; one that is there but cannot be read (no
    // permission, a directory, far too long) is an identity that could not be read.
    struct stat info {};
    const bool absent =
        stat(machineIdPath_.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
    return {!absent, std::nullopt};
  }
  std::string_view text = *contents;
  constexpr std::string_view asciiSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(asciiSpace);
  text = first == std::string_view::npos
             ? std::string_view()
             : text.substr(first, text.find_last_not_of(asciiSpace) - first + 1);
  if (!UnicodeText::isValidUTF8(text)) return {true, std::nullopt};
  return {true, std::string(text)};
}

OSVersion LinuxWorkspace::versionFromKernelRelease(std::string_view release) {
  std::int64_t parts[3] = {0, 0, 0};
  std::size_t at = 0;
  for (auto& part : parts) {
    if (&part != &parts[0]) {
      if (at >= release.size() || release[at] != '.') break;
      ++at;
    }
    const std::size_t begin = at;
    while (at < release.size() && isASCIIDigit(release[at])) ++at;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(release.data() + begin, release.data() + at, value);
    if (at == begin || error != std::errc() || end != release.data() + at) break;
    part = value;
  }
  return {parts[0], parts[1], parts[2]};
}

std::optional<std::vector<DirectoryEntry>> LinuxWorkspace::listDirectory(const std::string& path) {
  const auto existence = statPath(path);
  if (!existence.exists || !existence.isDirectory) return std::nullopt;
  auto contents = readDirectory(path);
  auto* listed = std::get_if<std::vector<ListedEntry>>(&contents);
  if (listed == nullptr) return std::nullopt;
  leaveOutPathsThatAreNotUTF8(path, *listed, nullptr);
  std::vector<DirectoryEntry> entries;
  entries.reserve(listed->size());
  for (auto& entry : *listed) {
    entries.push_back({std::move(entry.name), entry.isDirectory.value_or(false)});
  }
  return entries;
}

std::shared_ptr<const BundleCatalog> LinuxWorkspace::catalog() {
  return index_.catalog(homeDirectory());
}

std::shared_ptr<const DesktopEntryCatalog> LinuxWorkspace::desktopEntries() {
  return entries_.catalog(DesktopEnvironment::ofProcess(homeDirectory()));
}

DirectoryContents LinuxWorkspace::readDirectoryContents(const std::string& path) {
  return readDirectory(path);
}

std::unique_ptr<Workspace> makePlatformWorkspace(MainLoop& mainLoop) {
  // The display's events are read on the main thread, so it needs the main io_context.
  std::shared_ptr<X11Display> display;
  std::shared_ptr<WaylandToplevels> toplevels;
  if (auto* linuxLoop = dynamic_cast<LinuxMainLoop*>(&mainLoop)) {
    display = X11Display::connectFromEnvironment(linuxLoop->context(), logDiagnostic);
    // On a Wayland session the compositor's list shows its native windows; the X display
    // (Xwayland) still shows, names and hides the X clients' windows.
    toplevels = WaylandToplevels::connectFromEnvironment(linuxLoop->context(), logDiagnostic);
  }
  auto sway = toplevels ? SwayIpc::fromEnvironment() : nullptr;
  auto workspace = std::make_unique<LinuxWorkspace>(
      "/etc/machine-id", logDiagnostic, std::move(display), std::move(toplevels), std::move(sway));
  // Once the main loop runs, after the ready line: the thread and the index's first reads
  // would otherwise delay it. A lookup before then builds the index itself.
  asio::post(mainLoop.executor(), [indexed = workspace.get()] { indexed->startIndexing(); });
  return workspace;
}

}  // namespace adapter
