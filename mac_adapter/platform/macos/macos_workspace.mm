// MacWorkspace: the workspace calls on AppKit, Foundation and IOKit.
#include "mac_adapter/platform/macos/macos_workspace.h"

#import <AppKit/AppKit.h>
#import <UniformTypeIdentifiers/UniformTypeIdentifiers.h>

#include <chrono>
#include <utility>

#include "mac_adapter/platform.h"
#include "mac_adapter/platform/macos/file_queries.h"
#include "mac_adapter/platform/macos/foundation_text.h"
#include "mac_adapter/platform/macos/platform_uuid.h"
#include "mac_adapter/platform/macos/running_application.h"
#include "mac_adapter/platform/macos/url_opening.h"

// Calls that may come from pool threads drain an autorelease pool of their own; main-thread
// calls run inside the main loop's.
namespace adapter {

namespace {

/// The file-system paths of `urls`, in their order; URLs without a path are left out.
std::vector<std::string> pathsOf(NSArray* urls) {
  std::vector<std::string> paths;
  paths.reserve(urls.count);
  for (NSURL* url in urls) {
    if (auto path = pathOf(url)) paths.push_back(std::move(*path));
  }
  return paths;
}

/// The URL made from `text`; nil when it is not one.
NSURL* urlFrom(const std::string& text) {
  NSString* string = foundationString(text);
  return string == nil ? nil : [NSURL URLWithString:string];
}

/// The activation observer's registration; releasing it removes the observer.
struct ActivationRegistration {
  id token;
  ~ActivationRegistration() {
    [[[NSWorkspace sharedWorkspace] notificationCenter] removeObserver:token];
  }
};

}  // namespace

// --- Application and workspace -------------------------------------------------------

void MacWorkspace::setActivationPolicyProhibited() {
  [[NSApplication sharedApplication] setActivationPolicy:NSApplicationActivationPolicyProhibited];
}

RunningApplicationRef MacWorkspace::frontmostApplication() {
  return wrapRunningApplication([[NSWorkspace sharedWorkspace] frontmostApplication]);
}

std::shared_ptr<void> MacWorkspace::addActivationObserver(
    asio::any_io_executor, std::function<void(const ActivationNotification&)> body) {
  auto registration = std::make_shared<ActivationRegistration>();
  registration->token = [[[NSWorkspace sharedWorkspace] notificationCenter]
      addObserverForName:NSWorkspaceDidActivateApplicationNotification
                  object:nil
                   queue:[NSOperationQueue mainQueue]
              usingBlock:^(NSNotification* notification) {
                // Missing user info, a missing key and another kind of value all give null.
                body({wrapRunningApplication(
                    [notification.userInfo objectForKey:NSWorkspaceApplicationKey])});
              }];
  return registration;
}

std::vector<RunningApplicationRef> MacWorkspace::runningApplications() {
  return wrapRunningApplications([[NSWorkspace sharedWorkspace] runningApplications]);
}

std::vector<RunningApplicationRef> MacWorkspace::runningApplicationsWithBundleIdentifier(
    const std::string& bundleId) {
  NSString* identifier = foundationString(bundleId);
  if (identifier == nil) return {};
  return wrapRunningApplications(
      [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier]);
}

std::optional<std::string> MacWorkspace::urlForApplicationWithBundleIdentifier(
    const std::string& bundleId) {
  NSString* identifier = foundationString(bundleId);
  if (identifier == nil) return std::nullopt;
  return pathOf([[NSWorkspace sharedWorkspace] URLForApplicationWithBundleIdentifier:identifier]);
}

std::vector<std::string> MacWorkspace::urlsForApplicationsToOpenURL(const std::string& url) {
  NSURL* target = urlFrom(url);
  if (target == nil) return {};
  return pathsOf([[NSWorkspace sharedWorkspace] URLsForApplicationsToOpenURL:target]);
}

std::vector<std::string> MacWorkspace::urlsForApplicationsToOpenHTML() {
  return pathsOf([[NSWorkspace sharedWorkspace] URLsForApplicationsToOpenContentType:UTTypeHTML]);
}

bool MacWorkspace::openURL(const std::string& url) {
  NSURL* target = urlFrom(url);
  // A cold start of System Settings on a busy machine takes seconds; the answer should say
  // what the system did, so the wait is generous.
  return target != nil && openURLActivating(target, std::chrono::seconds(10));
}

// --- Icons ----------------------------------------------------------------------------

std::unique_ptr<IconBitmap> MacWorkspace::createBitmap(std::int64_t pixels) {
  return graphics_.createBitmap(pixels);
}

std::unique_ptr<GraphicsContext> MacWorkspace::createGraphicsContext(IconBitmap& bitmap) {
  return graphics_.createGraphicsContext(bitmap);
}

void MacWorkspace::saveGraphicsState() { graphics_.saveGraphicsState(); }

void MacWorkspace::setCurrentContext(GraphicsContext& context) {
  graphics_.setCurrentContext(context);
}

void MacWorkspace::restoreGraphicsState() { graphics_.restoreGraphicsState(); }

bool MacWorkspace::drawsIconsOnAnyThread() const { return false; }

std::unique_ptr<IconImage> MacWorkspace::iconForFile(const std::string& path) {
  return graphics_.iconForFile(path);
}

// --- Process, files, bundles and identity -----------------------------------------------

bool MacWorkspace::isValidURL(const std::string& text) {
  @autoreleasepool {
    return urlFrom(text) != nil;
  }
}

std::int32_t MacWorkspace::currentProcessIdentifier() {
  return [[NSProcessInfo processInfo] processIdentifier];
}

OSVersion MacWorkspace::operatingSystemVersion() {
  const NSOperatingSystemVersion version = [[NSProcessInfo processInfo] operatingSystemVersion];
  return {version.majorVersion, version.minorVersion, version.patchVersion};
}

std::string MacWorkspace::homeDirectory() { return FileQueries::homeDirectory(); }

FileExistence MacWorkspace::fileExists(const std::string& path) {
  return FileQueries::existence(path);
}

DirectoryContents MacWorkspace::contentsOfDirectory(const std::string& path) {
  return FileQueries::contentsOfDirectory(path);
}

std::string MacWorkspace::displayNameAtPath(const std::string& path) {
  return FileQueries::displayName(path);
}

std::optional<std::string> MacWorkspace::bundleIdentifierAtPath(const std::string& path) {
  return FileQueries::bundleIdentifier(path);
}

std::vector<AppCandidate> MacWorkspace::installedApplicationsBesidesBundles() { return {}; }

PlatformUUIDReading MacWorkspace::readPlatformUUID() { return readIOPlatformUUID(); }

std::unique_ptr<Workspace> makePlatformWorkspace(MainLoop&) {
  return std::make_unique<MacWorkspace>();
}

}  // namespace adapter
