// File, bundle and home-directory queries on macOS: NSFileManager, Core Foundation's bundle
// reader, NSHomeDirectory.
#include "mac_adapter/platform/macos/file_queries.h"

#include <CoreFoundation/CoreFoundation.h>
#import <Foundation/Foundation.h>

#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "mac_adapter/platform/macos/foundation_text.h"

// Each query may run on any pool thread, which has no autorelease pool of its own: every
// one drains its own.
namespace adapter::FileQueries {

FileExistence existence(const std::string& path) {
  @autoreleasepool {
    NSString* file = foundationString(path);
    if (file == nil) return {};
    BOOL isDirectory = NO;
    const BOOL exists = [[NSFileManager defaultManager] fileExistsAtPath:file
                                                             isDirectory:&isDirectory];
    return {exists == YES, exists == YES && isDirectory == YES};
  }
}

DirectoryContents contentsOfDirectory(const std::string& path) {
  @autoreleasepool {
    NSString* directory = foundationString(path);
    if (directory == nil) return std::string("the path is not valid UTF-8");
    NSError* error = nil;
    NSArray* urls = [[NSFileManager defaultManager]
          contentsOfDirectoryAtURL:[NSURL fileURLWithPath:directory isDirectory:YES]
        includingPropertiesForKeys:@[ NSURLIsDirectoryKey ]
                           options:0
                             error:&error];
    if (urls == nil) {
      return optionalText(error.localizedDescription).value_or("unknown error");
    }
    std::vector<ListedEntry> entries;
    entries.reserve(urls.count);
    for (NSURL* url in urls) {
      auto name = optionalText(url.lastPathComponent);
      if (!name) continue;
      ListedEntry entry{std::move(*name), std::nullopt};
      id flag = nil;
      if ([url getResourceValue:&flag forKey:NSURLIsDirectoryKey error:nullptr] &&
          [flag isKindOfClass:[NSNumber class]]) {
        entry.isDirectory = [flag boolValue] == YES;
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  }
}

std::string displayName(const std::string& path) {
  @autoreleasepool {
    NSString* file = foundationString(path);
    if (file == nil) return "";
    return optionalText([[NSFileManager defaultManager] displayNameAtPath:file]).value_or("");
  }
}

namespace {

/// The bundle whose Info.plist declares the bundle at `path`: the bundle itself, or for a
/// wrapper with no Contents (an iPhone or iPad application on a Mac: `WrappedBundle` linked
/// to `Wrapper/<name>.app`) the bundle that link leads to, whose Info.plist Core Foundation's
/// reader does not look for through the wrapper.
NSURL* declaringBundleURL(const std::string& path, NSString* file) {
  struct stat status {};
  const std::string wrapped = path + "/WrappedBundle";
  if (lstat((path + "/Contents").c_str(), &status) != 0 && errno == ENOENT &&
      stat(wrapped.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    NSString* link = [file stringByAppendingPathComponent:@"WrappedBundle"];
    return [NSURL fileURLWithPath:link isDirectory:YES].URLByResolvingSymlinksInPath;
  }
  return [NSURL fileURLWithPath:file isDirectory:YES];
}

}  // namespace

std::optional<std::string> bundleIdentifier(const std::string& path) {
  @autoreleasepool {
    NSString* file = foundationString(path);
    if (file == nil) return std::nullopt;
    // Info.plist as it is on disk now. NSBundle hands back the object it made for a path
    // before, with what the bundle said then: after an exchange swapped the bundle's Contents a
    // long-lived adapter would go on naming the old identifier.
    NSURL* url = declaringBundleURL(path, file);
    NSDictionary* info =
        CFBridgingRelease(CFBundleCopyInfoDictionaryForURL((__bridge CFURLRef)url));
    id identifier = info[(__bridge NSString*)kCFBundleIdentifierKey];
    if (![identifier isKindOfClass:[NSString class]]) return std::nullopt;
    return optionalText(identifier);
  }
}

std::string homeDirectory() {
  @autoreleasepool {
    return optionalText(NSHomeDirectory()).value_or("/");
  }
}

}  // namespace adapter::FileQueries
