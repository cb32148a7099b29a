// openURLActivating: openURL:configuration:completionHandler:, waited for with a deadline.
#include "mac_adapter/platform/macos/url_opening.h"

#import <AppKit/AppKit.h>

#include <atomic>
#include <memory>
#include <thread>

namespace adapter {

namespace {

enum Outcome : int { pending, opened, refused };

}  // namespace

bool openURLActivating(NSURL* url, std::chrono::milliseconds limit) {
  // Since macOS 14 an application that is not active cannot hand activation on, and this
  // process never is; plain openURL: may open the URL behind the parent's window and still
  // answer true. The open configuration asks for the activation itself.
  NSWorkspaceOpenConfiguration* configuration = [NSWorkspaceOpenConfiguration configuration];
  configuration.activates = YES;
  auto outcome = std::make_shared<std::atomic<int>>(pending);
  [[NSWorkspace sharedWorkspace] openURL:url
                           configuration:configuration
                       completionHandler:^(NSRunningApplication*, NSError* error) {
                         outcome->store(error == nil ? opened : refused);
                       }];
  // AppKit calls the handler on a concurrent queue of its own, so waiting here cannot hold it
  // back. The run loop still turns while this thread waits, for whatever AppKit keeps on it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  NSRunLoop* loop = [NSRunLoop currentRunLoop];
  while (outcome->load() == pending && std::chrono::steady_clock::now() < deadline) {
    @autoreleasepool {
      NSDate* step = [NSDate dateWithTimeIntervalSinceNow:0.01];
      // A run loop without sources returns at once; then a short sleep stands in for it.
      if (![loop runMode:NSDefaultRunLoopMode beforeDate:step]) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  return outcome->load() == opened;
}

}  // namespace adapter
