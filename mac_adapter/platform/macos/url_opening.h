// openURLActivating: NSWorkspace opens a URL, bringing its opener forward, and says whether it did.
#pragma once

#import <Foundation/Foundation.h>

#include <chrono>

namespace adapter {

/// Asks NSWorkspace to open `url` with an open configuration that activates the application
/// that opens it, and waits for the system's answer: true when the system opened the URL,
/// false when it reported an error or had not answered within `limit`. Called on the main
/// thread, it turns the current run loop while it waits (main-queue work waits meanwhile).
bool openURLActivating(NSURL* url, std::chrono::milliseconds limit);

}  // namespace adapter
